// How much memory an update download takes: a loopback server sends a package of SIZE MiB, in
// chunks or with its length announced, and the process's peak resident size (VmHWM) is read
// before and after. One download per process, as the peak only ever grows.
//
//   quarn-update-download-bench install SIZE_MIB chunked|length SIGNATURE_FILE PACKAGE_FILE
//       the updater's install, over a stand-in program file; the package is PACKAGE_FILE's bytes
//       (served from the file, a part at a time) and SIGNATURE_FILE its .minisig, signed with
//       the key in $QUARN_BENCH_PUBKEY (base64 of the public-key file)
//   quarn-update-download-bench held SIZE_MIB chunked|length PACKAGE_FILE
//       the reference: the same body read into memory by the HTTP client, as a download that
//       holds the package whole would (the client's cap raised to the updater's 128 MiB)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "http_client/client.h"
#include "http_client/fake_http_server.h"
#include "json/value.h"
#include "shell_updater/updater.h"

namespace {

namespace fs = std::filesystem;

long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Serves GET /package: the file's bytes, 64 KiB at a time, chunked or with their length.
quarn::test::FakeHttpServer package_server(fs::path package, bool chunked) {
  return quarn::test::FakeHttpServer(quarn::test::FakeHttpServer::StreamHandler(
      [package, chunked](const quarn::test::ReceivedRequest&,
                         const quarn::test::FakeHttpServer::Send& send) {
        std::ifstream in(package, std::ios::binary);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        head += chunked ? "Transfer-Encoding: chunked\r\n"
                        : "Content-Length: " + std::to_string(fs::file_size(package)) + "\r\n";
        bool open = send(head + "Connection: close\r\n\r\n");
        std::vector<char> block(size_t{64} << 10);
        while (open &&
               in.read(block.data(), static_cast<std::streamsize>(block.size())).gcount() > 0) {
          std::string_view part(block.data(), static_cast<size_t>(in.gcount()));
          if (chunked) {
            char line[20];
            std::snprintf(line, sizeof line, "%zx\r\n", part.size());
            open = send(line) && send(part) && send("\r\n");
          } else {
            open = send(part);
          }
        }
        if (open && chunked) send("0\r\n\r\n");
      }));
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void report(const char* what, long before, long after, const std::string& outcome) {
  std::printf("%s: peak resident %.1f MiB before the download, %.1f MiB after (+%.1f MiB); %s\n",
              what, before / 1024.0, after / 1024.0, (after - before) / 1024.0, outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "install" && argc == 6) || (mode == "held" && argc == 5))) {
    std::fprintf(stderr,
                 "usage: %s install SIZE_MIB chunked|length SIGNATURE_FILE PACKAGE_FILE\n"
                 "       %s held SIZE_MIB chunked|length PACKAGE_FILE\n",
                 argv[0], argv[0]);
    return 2;
  }
  const bool chunked = std::string(argv[3]) == "chunked";
  const fs::path package = argv[argc - 1];
  quarn::test::FakeHttpServer server = package_server(package, chunked);
  const std::string url = server.base_url() + "/package";

  if (mode == "held") {
    quarn::http_client::Client client({.max_body_bytes = std::size_t{128} << 20});
    const long before = peak_kib();
    auto answer = client.send(quarn::http_client::Request::get(url));
    const long after = peak_kib();
    report("held in memory", before, after,
           answer ? "received " + std::to_string(answer->body.size()) + " bytes"
                  : "refused: " + answer.error().detail);
    return 0;
  }

  const char* pubkey = std::getenv("QUARN_BENCH_PUBKEY");
  if (pubkey == nullptr) {
    std::fprintf(stderr, "QUARN_BENCH_PUBKEY is not set\n");
    return 2;
  }
  const fs::path program =
      fs::temp_directory_path() / ("quarn-bench-program-" + std::to_string(::getpid()));
  std::ofstream(program) << "old program\n";
  quarn::json::Object settings;
  settings.set("endpoints", quarn::json::Value::Array{std::string("http://127.0.0.1:1/u")});
  settings.set("pubkey", std::string(pubkey));
  quarn::shell_updater::Installation installation;
  installation.current_version = quarn::shell::SemVer::parse("0.1.0").value();
  installation.program_file = program;
  auto updater = quarn::shell_updater::Updater::build(settings, installation);
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().c_str());
    return 1;
  }
  quarn::shell_updater::Update update{"0.2.0", "", "", url, file_text(argv[4])};
  const long before = peak_kib();
  quarn::Status installed = updater->download_and_install(update);
  const long after = peak_kib();
  report("streamed to a file", before, after,
         installed ? "installed " + std::to_string(fs::file_size(program)) + " bytes"
                   : "refused: " + installed.error());
  fs::remove(program);
  return 0;
}
