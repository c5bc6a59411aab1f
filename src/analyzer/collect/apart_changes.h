#pragma once
// Most content merges are clean, and most of them are two sides that changed a small part of a
// large file each, far from one another. Deciding that without the library's line diff and
// three-way merge saves most of their cost; the answer must still be the library's, so the
// test below says "clean" only where the library's merge provably is, and otherwise nothing.
//
// Why it holds, for the library's default line diff (Myers, no whitespace or other flags):
// 1. Lines are compared as bytes, '\n' included. Before the diff, the library trims the lines
//    the two texts share at their start and end; every change it finds lies in what is left,
//    the middle. Taking fewer shared lines than it does only widens the middle.
// 2. It then slides each group of changed lines up or down a line at a time. A step down needs
//    the group's first line to equal the line after it, a step up its last line to equal the
//    line before it: the values of a group's lines never change, and a group only crosses
//    lines equal to a line that was changed in the middle. An inserted group moves its place
//    in the base over base lines equal to the lines it slides over (the matched lines of the
//    two texts are equal). So every change of one side, in base lines, lies within the middle
//    widened up and down over the contiguous base lines equal to some line of the base's or
//    that side's middle (the set of values only needs to hold those).
// 3. The merge takes a change of one side and one of the other as independent only when one
//    ends strictly before the other begins; touching counts as overlap. It joins independent
//    changes into one region only where they touch, so if all of one side's changes end
//    strictly before all of the other's begin, nothing conflicts: the merge is clean.
// 4. A side equal to the base has no changes: clean.
// The library treats a text as binary when a zero byte lies in its first 8000 bytes or it is
// larger than its limit for the line diff; it then conflicts without a diff, so such texts are
// left to it.
#include <string_view>

namespace quarn::analyzer {

// True only when the library's file merge of these three texts with its default line diff is
// certain to be clean: each side equal to the base, or the lines each side changes lie apart in
// the base. False decides nothing: run the merge.
bool changes_lie_apart(std::string_view base, std::string_view ours, std::string_view theirs);

}  // namespace quarn::analyzer
