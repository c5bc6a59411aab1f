#pragma once
#include <string>

namespace quarn::test {

// URL of the private MariaDB started by the `mariadb` CTest fixture
// (mysql://root@127.0.0.1:PORT/quarn_test). QUARN_TEST_DATABASE_URL wins when set.
// Empty when neither is available; `db` tests then fail rather than pass unchecked.
std::string test_database_url();

}  // namespace quarn::test
