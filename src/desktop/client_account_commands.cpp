// ACCOUNT SEAM: the account commands of this build, answered by the account client.
#include "auth/client/browser.h"
#include "auth/client/local_server.h"
#include "auth/client/scan_upload.h"
#include "auth/client/sign_in.h"
#include "auth/client/token_protection.h"
#include "desktop/account_commands.h"
#include "desktop/history_store.h"

namespace quarn::desktop {
namespace {

namespace client = auth_client;

// Lets the account client open a page through the shell. It keeps a reference to the handle, so it
// must not outlive the command that made it.
class HandleBrowser final : public client::BrowserOpener {
 public:
  explicit HandleBrowser(shell::AppHandle& app) : app_(app) {}
  Status open(const std::string& url) override { return app_.open_url(url); }

 private:
  shell::AppHandle& app_;
};

// Gives the client's scan sync its view of the stored history: first the index, then single
// reports by id.
class StoredScans final : public client::ScanHistory {
 public:
  explicit StoredScans(shell::AppHandle& app) : app_(app) {}
  std::vector<report::ScanEntry> read_index() override {
    // The index is replaced whole, never written in place: where another process holds the
    // lock too long, it is read without it.
    auto lock = lock_history(app_, kChangeLockWait);
    // The qualified name matters: a plain read_index here would find this member, which takes no
    // argument, and not the free function.
    auto entries = desktop::read_index(app_);
    // The interface has no way to report an error, so an index that cannot be read looks like an
    // empty history to the sync.
    return entries ? std::move(entries).value() : std::vector<report::ScanEntry>();
  }
  Result<report::Report> load_scan(const std::string& id) override {
    return desktop::load_scan(app_, id);
  }

 private:
  shell::AppHandle& app_;
};

// The account client's view of the running program, built anew for every command.
struct Session {
  // The context points at this object's own browser member, so a Session has to stay where it was
  // built; a copy would still point into the first one.
  explicit Session(shell::AppHandle& app) : browser(app) {
    auto dir = app.app_data_dir();
    // Without a data directory the context keeps its default data_dir and the command still runs.
    if (dir) ctx.data_dir = *dir;
    ctx.key_dir = client::default_key_dir();
    ctx.browser = &browser;
  }
  // Declared before the context that points at it, so it is built first and destroyed last.
  HandleBrowser browser;
  client::AccountContext ctx;
};

// Each command that needs the context builds a Session on its stack, makes one client call with it
// and turns the outcome into JSON or an error text. No session state is kept here between
// commands.
class ClientAccountCommands final : public AccountCommands {
 public:
  void ensure_local_server(shell::AppHandle& app) override {
    auto dir = app.app_data_dir();
    // A missing directory is handed on as nullopt, so the client is called in either case.
    client::ensure_local_server(dir ? std::optional(*dir) : std::nullopt);
  }

  Result<std::string> auth_status() override {
    return client::auth_status_to_json(client::auth_status());
  }
  Result<std::string> auth_begin_login(shell::AppHandle& app) override {
    Session s(app);
    auto login = client::auth_begin_login(s.ctx);
    if (!login) return err(std::move(login).error());
    return client::begin_login_to_json(*login);
  }
  Result<std::string> auth_poll(shell::AppHandle& app, const std::string& state) override {
    Session s(app);
    auto user = client::auth_poll(s.ctx, state);
    // A failed poll becomes an error text; everything else goes through the same JSON form as
    // auth_current_user.
    if (!user) return err(std::move(user).error());
    return client::optional_user_to_json(*user);
  }
  Result<std::string> auth_current_user(shell::AppHandle& app) override {
    Session s(app);
    return client::optional_user_to_json(client::auth_current_user(s.ctx));
  }
  Result<std::string> auth_logout(shell::AppHandle& app) override {
    Session s(app);
    client::auth_logout(s.ctx);
    // Logout replies null whatever the client did, so the page sees no failure from it.
    return std::string("null");
  }
  Result<std::string> sync_scans(shell::AppHandle& app) override {
    Session s(app);
    StoredScans history(app);
    if (Status synced = client::sync_scans(s.ctx, history); !synced) {
      return err(std::move(synced).error());
    }
    return std::string("null");
  }
  ScanUpload upload_scan(shell::AppHandle& app, const report::ScanEntry& entry,
                         const report::Report& report) override {
    Session s(app);
    client::UploadResult sent = client::upload_scan(s.ctx, client::upload_body(entry, report));
    // Checked before the outcome, which says nothing useful about an upload without a signed-in
    // user.
    if (!sent.signed_in) return {UploadState::signed_out, std::move(sent.reason)};
    switch (sent.outcome) {
      case client::UploadOutcome::Uploaded:
        // The reason stays empty for an uploaded scan, as ScanUpload requires; its JSON form then
        // has null there.
        return {UploadState::uploaded, ""};
      case client::UploadOutcome::Rejected:
        return {UploadState::rejected, std::move(sent.reason)};
      case client::UploadOutcome::Deferred:
        // Leaves the switch for the shared return below, so a value outside the named outcomes
        // also counts as deferred.
        break;
    }
    return {UploadState::deferred, std::move(sent.reason)};
  }
};

}  // namespace

std::shared_ptr<AccountCommands> make_account_commands() {
  return std::make_shared<ClientAccountCommands>();
}

}  // namespace quarn::desktop
