#pragma once
// Repositories as users clone them: what a partial or shallow clone lacks, what a damaged one
// cannot give, and formats the library cannot read, each told in words that say what to do.
#include <git2.h>

#include <optional>
#include <string>
#include <vector>

namespace quarn::analyzer {

// A partial clone: a promisor remote, the partialClone extension, or packs a promisor remote
// sent (their ".promisor" files stay when the remote is gone). Its objects may be missing, for a
// remote to supply when asked; the analysis never asks.
bool is_partial_clone(git_repository* repo);

// For a repository folder as discovery found it (with its trailing '/'): the first extension
// its configuration turns on that the library cannot read, as "extensions.objectformat =
// sha256"; nothing when there is none or the configuration cannot be read.
std::optional<std::string> unreadable_extension(const std::string& git_dir);

// Why the analysis stops when `missing` (an object id in hex) is not there, and how to get what
// the repository lacks; `partial` when it is a partial clone, the usual cause.
std::string missing_object_text(const std::string& missing, bool partial);

struct DamagedFile;

// That the repository is damaged: `what` (an object missing, or one that cannot be read, and
// why), and the files of its object folders that cannot be used, each with its reason.
std::string damaged_repository_text(const std::string& what, const std::vector<DamagedFile>& files);

// Why the walk of a shallow clone fails, followed by the library's message.
std::string shallow_clone_text(const std::string& library_message);

class UnreadableObjects;

// What a walk that failed (`failure`, the library's message) or met objects it could not read
// tells the user, where the form of the repository explains it: a shallow or partial clone, or
// damage, naming the damaged file; `failure` unchanged otherwise.
std::string history_error(git_repository* repo, const UnreadableObjects& unreadable,
                          const std::optional<std::string>& failure);

}  // namespace quarn::analyzer
