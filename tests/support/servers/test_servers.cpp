/*
 * Looks up the test database's URL in the environment, taking a direct value before the first line
 * of a named file.
 */
#include "servers/test_servers.h"

#include <cstdlib>
#include <fstream>

namespace quarn::test {

std::string test_database_url() {
  if (const char* url = std::getenv("QUARN_TEST_DATABASE_URL"); url && *url) return url;
  const char* file = std::getenv("QUARN_TEST_DATABASE_URL_FILE");
  if (!file || !*file) return {};
  std::ifstream in(file);
  std::string url;
  // An unreadable file leaves the URL empty.
  std::getline(in, url);
  return url;
}

}  // namespace quarn::test
