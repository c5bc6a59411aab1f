// Registration, password sign-in and the display name against the real database.
#include "auth/core/accounts.h"

#include <thread>

#include "auth/core/credentials.h"
#include "core_db_fixture.h"

namespace quarn::auth {
namespace {

using Accounts = CoreDb;

// Shared by the tests in which a further registration of the same address must get exactly this
// refusal.
const AuthError kTaken =
    AuthError::conflict("An account with this email already exists. Sign in instead.");

TEST_F(Accounts, RegisterStoresTheTypedAddressAndItsNormalisedForm) {
  auto user = register_user(*state_, "  Ada.Lovelace@Example.ORG ", "analytical", "  Ada L. ");
  ASSERT_TRUE(user.ok()) << debug_string(user.error());
  // The typed address keeps its capitals and loses only the blanks around it.
  EXPECT_EQ(user->email, "Ada.Lovelace@Example.ORG");
  EXPECT_EQ(user->display_name, "Ada L.");
  EXPECT_EQ(user->provider, "local");
  EXPECT_EQ(user->avatar_url, std::nullopt);
  ASSERT_TRUE(user->password_hash.has_value());
  // The hash is checked by verifying the password against it, not by comparing it with a fixed
  // text.
  EXPECT_TRUE(verify_password(*user->password_hash, "analytical"));

  // Plain SQL shows what was really stored, independent of the row that register_user returned.
  auto row = db_.query(
      "SELECT email_normalized, created_at, last_login_at, email_verified_at, "
      "google_sub FROM users WHERE id = " +
      std::to_string(user->id));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "ada.lovelace@example.org");
  EXPECT_EQ(row[0][1], std::to_string(kStart));
  // Registration sets the sign-in time as well, so both times equal kStart, while the address
  // starts out unverified.
  EXPECT_EQ(row[0][2], std::to_string(kStart));
  EXPECT_EQ(row[0][3], std::nullopt);
  EXPECT_EQ(row[0][4], std::nullopt);
}

TEST_F(Accounts, RegisterFallsBackToThePartBeforeTheAtSign) {
  // A name made only of blanks counts as no name, so the second case falls back just like the
  // first.
  struct Case {
    std::string email, name, stored_name;
  } cases[] = {
      {"bob@x.org", "", "bob"},
      {"carol@x.org", " \t ", "carol"},
      {"  dave@x.org", "", "  dave"},  // the address as given, not trimmed
  };
  for (const auto& c : cases) {
    auto user = register_user(*state_, c.email, "password", c.name);
    ASSERT_TRUE(user.ok()) << c.email;
    EXPECT_EQ(user->display_name, c.stored_name) << c.email;
  }
}

TEST_F(Accounts, RegisterChecksTheAddressFirstAndStoresNothingOnARefusal) {
  // Both inputs are bad here, so the error that comes back shows which check runs first.
  auto both_bad = register_user(*state_, "nope", "short", "");
  ASSERT_FALSE(both_bad.ok());
  EXPECT_EQ(both_bad.error(), AuthError::validation("Please enter a valid email address."));
  // Seven characters, one fewer than the minimum, with an address that passes.
  auto short_password = register_user(*state_, "ok@x.org", "1234567", "");
  ASSERT_FALSE(short_password.ok());
  EXPECT_EQ(short_password.error(),
            AuthError::validation("Password must be at least 8 characters."));
  EXPECT_EQ(count("users"), "0");
}

// Longer texts than the columns hold are refused as typing mistakes, not left to the database
// (a server error); widths count characters, not bytes.
TEST_F(Accounts, RegisterRefusesWhatItsColumnsCannotHold) {
  // Repeats a whole character and not a byte: 121 times "é" is 121 characters but 242 bytes in
  // UTF-8.
  auto repeat = [](std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  const AuthError bad_address = AuthError::validation("Please enter a valid email address.");
  const AuthError long_name = AuthError::validation("Please enter a name of up to 120 characters.");
  // A case without a refusal must register. "@x.org" has six characters, so 315 letters before it
  // give 321, one too many, and 314 give the 320 that still fit.
  struct Case {
    const char* what;
    std::string email, name;
    std::optional<AuthError> refusal;
  } cases[] = {
      {"address of 321", repeat("a", 315) + "@x.org", "", bad_address},
      // "İ" becomes two characters in lower case: 320 typed, 321 normalised.
      {"address that grows when normalised", "İ" + repeat("a", 313) + "@x.org", "", bad_address},
      {"name of 121", "n1@x.org", repeat("é", 121), long_name},
      {"name of 121 after trimming", "n2@x.org", "  " + repeat("é", 120) + "  ", std::nullopt},
      {"address of 320", repeat("b", 314) + "@x.org", "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = register_user(*state_, c.email, "password", c.name);
    if (c.refusal) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), *c.refusal) << c.what;
    } else {
      EXPECT_TRUE(r.ok()) << c.what << ": " << debug_string(r.error());
    }
  }
  // Two cases were accepted, so two rows exist; the refused ones left nothing behind.
  EXPECT_EQ(count("users"), "2");
  // A name made from a long address is cut to fit: nobody typed it.
  auto derived = register_user(*state_, repeat("ü", 130) + "@x.org", "password", "");
  ASSERT_TRUE(derived.ok()) << debug_string(derived.error());
  // The 130 characters before the at sign are cut to 120 whole ones, 240 bytes. A cut counted in
  // bytes would keep fewer of them.
  EXPECT_EQ(derived->display_name, repeat("ü", 120));
}

TEST_F(Accounts, AnAddressDifferingOnlyInCaseOrBlanksIsTaken) {
  auto first = register_user(*state_, "Ada@Example.org", "password1", "Ada");
  ASSERT_TRUE(first.ok());
  // The variants differ from the first address in case, in outer blanks or not at all, and share
  // one normalised form.
  for (std::string variant : {"ada@example.org", " ADA@EXAMPLE.ORG\t", "Ada@Example.org"}) {
    auto again = register_user(*state_, variant, "password2", "Other");
    ASSERT_FALSE(again.ok()) << variant;
    EXPECT_EQ(again.error(), kTaken) << variant;
  }
  EXPECT_EQ(count("users"), "1");
  // The refused attempts must not touch the first account: its own password still works and its
  // row is the same as at registration.
  auto signed_in = login(*state_, "ada@example.org", "password1");
  ASSERT_TRUE(signed_in.ok());
  EXPECT_EQ(*signed_in, *first);
}

TEST_F(Accounts, AccentedAndPlainAddressesAreTwoAccounts) {
  // The default collation would call these equal and hand one person the other's account.
  auto umlaut = register_user(*state_, "m\xC3\xBCller@x.de", "password1", "");
  auto plain = register_user(*state_, "muller@x.de", "password2", "");
  ASSERT_TRUE(umlaut.ok());
  ASSERT_TRUE(plain.ok()) << debug_string(plain.error());
  EXPECT_NE(umlaut->id, plain->id);
  EXPECT_EQ(login(*state_, "MULLER@x.de", "password2")->id, plain->id);
  // In UTF-8, C3 9C is the capital Ü and C3 BC the small ü, so this finds the account only if
  // lower-casing reaches beyond ASCII.
  EXPECT_EQ(login(*state_, "M\xC3\x9CLLER@x.de", "password1")->id, umlaut->id);
  // The plain address with the other account's password must fail, which shows that the lookup
  // does not mix the two.
  EXPECT_EQ(login(*state_, "muller@x.de", "password1").error(), AuthError::invalid_credentials());
  auto upper = register_user(*state_, "M\xC3\x9CLLER@X.DE", "password3", "");
  ASSERT_FALSE(upper.ok());
  EXPECT_EQ(upper.error(), kTaken);
}

// Eight threads register one address at once, in two spellings with the same normalised form.
// Looking for the address before inserting cannot settle this alone, since several threads may
// find it free at the same moment; the losers must still get the ordinary conflict and not a
// storage error.
TEST_F(Accounts, RacingRegistrationsOfOneAddressGiveOneAccount) {
  constexpr int kThreads = 8;
  // Each thread writes only its own element and the vector is not resized while they run, so no
  // lock is needed. The starting error is just a filler, because every element needs a value
  // before its thread writes the result.
  std::vector<Result<db::UserRow, AuthError>> results(kThreads, err(AuthError{}));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      results[i] = register_user(*state_, i % 2 ? "race@x.org" : "RACE@x.org",
                                 "password" + std::to_string(i), "");
    });
  for (auto& t : threads) t.join();
  int ok = 0, conflicts = 0;
  for (const auto& r : results) {
    // Only kTaken counts as a conflict, so a loser with some other error leaves the total below
    // the expected 7.
    if (r.ok())
      ++ok;
    else
      conflicts += r.error() == kTaken;
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(conflicts, kThreads - 1);
  EXPECT_EQ(count("users"), "1");
}

TEST_F(Accounts, LoginFindsTheAccountByItsNormalisedAddress) {
  auto user = register_user(*state_, "Grace@Example.org", "cobol-1959", "Grace");
  ASSERT_TRUE(user.ok());
  auto signed_in = login(*state_, "  GRACE@EXAMPLE.ORG ", "cobol-1959");
  ASSERT_TRUE(signed_in.ok());
  // The whole row is compared, so login must return the same data as registration did.
  EXPECT_EQ(*signed_in, *user);
  // Sign-in writes nothing: the sign-in time moves only when a session is issued.
  at(kStart + 50);
  ASSERT_TRUE(login(*state_, "grace@example.org", "cobol-1959").ok());
  EXPECT_EQ(db_.value("SELECT last_login_at FROM users"), std::to_string(kStart));
}

// Different answers would let a stranger find out which addresses have an account.
TEST_F(Accounts, UnknownAddressAndWrongPasswordGiveTheSameError) {
  ASSERT_TRUE(register_user(*state_, "grace@example.org", "cobol-1959", "").ok());
  auto wrong = login(*state_, "grace@example.org", "cobol-1960");
  auto unknown = login(*state_, "nobody@example.org", "cobol-1959");
  // "x" is no valid address, yet login must not answer with the validation error that registration
  // would give.
  auto not_an_address = login(*state_, "x", "cobol-1959");
  ASSERT_FALSE(wrong.ok() || unknown.ok() || not_an_address.ok());
  EXPECT_EQ(wrong.error(), AuthError::invalid_credentials());
  EXPECT_EQ(unknown.error(), wrong.error());
  EXPECT_EQ(not_an_address.error(), wrong.error());
  EXPECT_EQ(user_message(wrong.error()), "Email or password is incorrect.");
}

TEST_F(Accounts, AGoogleOnlyAccountIsToldToUseGoogle) {
  insert_google_account("g@x.org", "https://img/g.png");
  // Even an empty password gets the hint, so the answer does not depend on what was typed. The
  // address is still matched whatever its case.
  for (std::string password : {"", "anything at all"}) {
    auto r = login(*state_, "G@X.ORG", password);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              AuthError::validation(
                  "This account was created with Google. Use \"Continue with Google\"."));
  }
}

TEST_F(Accounts, StorageFailuresAreInternal) {
  // The address and password below pass the input checks, so with the tables gone the failure can
  // only come from storage.
  db_.exec("DROP TABLE email_tokens, scans, sessions, users");
  auto r = register_user(*state_, "a@b.c", "password", "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, AuthError::Kind::Internal);
  // The internal message has to name the table, so that the cause can be found from it.
  EXPECT_NE(r.error().message.find("users"), std::string::npos) << r.error().message;
  auto l = login(*state_, "a@b.c", "password");
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().kind, AuthError::Kind::Internal);
}

TEST_F(Accounts, SetDisplayNameStoresTheTrimmedNameOfUpTo120Characters) {
  auto user = register_user(*state_, "n@x.org", "password", "Before");
  ASSERT_TRUE(user.ok());
  const std::string two_byte = "\xC3\xA9";  // é
  // 120 characters of two bytes each make 240 bytes; a limit counted in bytes would refuse this
  // name.
  std::string max_name;
  for (int i = 0; i < 120; ++i) max_name += two_byte;
  // No WHERE clause is needed, because the test registers a single user.
  auto stored = [&] { return db_.value("SELECT display_name FROM users"); };

  ASSERT_TRUE(set_display_name(*state_, user->id, "  New Name \t").ok());
  EXPECT_EQ(stored(), "New Name");
  ASSERT_TRUE(set_display_name(*state_, user->id, max_name).ok());
  EXPECT_EQ(stored(), max_name);

  // In turn: 121 characters, a name that is empty once trimmed, and an empty one. All three get
  // the same message.
  for (std::string bad : {max_name + two_byte, std::string("   "), std::string()}) {
    auto r = set_display_name(*state_, user->id, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AuthError::validation("Please enter a name of up to 120 characters."));
  }
  // The last accepted name is still there, so none of the refused ones was written.
  EXPECT_EQ(stored(), max_name);
  // An id without an account is not an error: the call still reports success, so callers cannot
  // use the result to tell whether the user exists.
  EXPECT_TRUE(set_display_name(*state_, user->id + 1000, "Nobody").ok());
}

}  // namespace
}  // namespace quarn::auth
