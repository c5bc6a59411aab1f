#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace quarn {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  uint32_t captures = 0;
  ~Impl() { pcre2_code_free(code); }
};

namespace {

// Per-thread matching resources: compiled patterns are shared, these are not.
struct ThreadMatchState {
  pcre2_match_data* data = nullptr;
  uint32_t pairs = 0;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  ThreadMatchState() {
    context = pcre2_match_context_create(nullptr);
    // Patterns over long source lines need more than the default 32 KiB JIT stack.
    jit_stack = pcre2_jit_stack_create(64 * 1024, 4 * 1024 * 1024, nullptr);
    if (context && jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~ThreadMatchState() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  pcre2_match_data* data_for(uint32_t needed_pairs) {
    if (!data || pairs < needed_pairs) {
      pcre2_match_data_free(data);
      pairs = std::max<uint32_t>(needed_pairs, 16);
      data = pcre2_match_data_create(pairs, nullptr);
    }
    return data;
  }
};

ThreadMatchState& thread_state() {
  thread_local ThreadMatchState state;
  return state;
}

// Runs one match; false on no match and on every matching error (limits included).
bool run(const pcre2_code* code, uint32_t captures, std::string_view subject, std::size_t start,
         pcre2_match_data*& out, uint32_t match_options = 0) {
  if (start > subject.size()) return false;
  ThreadMatchState& st = thread_state();
  out = st.data_for(captures + 1);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                       match_options, out, st.context);
  return rc >= 0;
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, Options options) {
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);
  int code_err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   flags, &code_err, &offset, ctx);
  pcre2_compile_context_free(ctx);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(code_err, buf, sizeof buf);
    return err(std::string(reinterpret_cast<char*>(buf)) + " at offset " + std::to_string(offset));
  }
  // JIT is an optimisation only: without it the interpreter gives the same answers.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto impl = std::make_shared<Impl>();
  impl->code = code;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &impl->captures);
  Regex r;
  r.impl_ = std::move(impl);
  return r;
}

bool Regex::is_match(std::string_view subject, std::size_t start) const {
  pcre2_match_data* md = nullptr;
  return run(impl_->code, impl_->captures, subject, start, md);
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
  return find_with(subject, start, 0);
}

std::optional<RegexMatch> Regex::find_in_valid_utf8(std::string_view subject,
                                                    std::size_t start) const {
  return find_with(subject, start, PCRE2_NO_UTF_CHECK);
}

std::optional<RegexMatch> Regex::find_with(std::string_view subject, std::size_t start,
                                           uint32_t match_options) const {
  pcre2_match_data* md = nullptr;
  if (!run(impl_->code, impl_->captures, subject, start, md, match_options)) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch m;
  m.groups.resize(impl_->captures + 1);
  for (uint32_t i = 0; i <= impl_->captures; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    m.groups[i] = {ov[2 * i], ov[2 * i + 1], true};
  }
  return m;
}

std::size_t Regex::capture_count() const { return impl_->captures; }

}  // namespace quarn
