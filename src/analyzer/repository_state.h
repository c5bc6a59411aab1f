#pragma once
// Repositories as users clone them: what a partial or shallow clone lacks, and formats the
// library cannot read, each told in words that say what to do.
#include <git2.h>

#include <optional>
#include <string>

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

// Why the walk of a shallow clone fails, followed by the library's message.
std::string shallow_clone_text(const std::string& library_message);

class MissingObjects;

// What a walk that failed (`failure`, the library's message) or met missing objects tells the
// user, where the form of the repository explains it; `failure` unchanged otherwise.
std::string history_error(git_repository* repo, const MissingObjects& missing,
                          const std::optional<std::string>& failure);

}  // namespace quarn::analyzer
