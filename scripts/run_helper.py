"""The parts of scripts/run that handle JSON, ports and processes. JSON is always built with the
json module and never by pasting text, so any path or text a user gives stays what it is.

    run-helper object KEY=TEXT | KEY:=JSON | KEY:=@FILE ...   one JSON object on standard output
    run-helper answer COMMAND FILE       the answer of COMMAND in quarn_trovik --headless output:
                                         ok: its JSON, exit 0; error: its text, exit 1;
                                         no answer: exit 2
    run-helper config-read FILE [PASSWORD_FILE]
                                         auth.json as shell lines: has_database, uses_private
                                         (databaseUrl is the private MariaDB's), port, server_url
    run-helper config-write FILE URL PORT   a new auth.json (mode 0600) for a local server on PORT
    run-helper config-move-db FILE OLD NEW  databaseUrl OLD becomes NEW; any other value stays
    run-helper claim-report HISTORY REPORT REPORTS MARKDOWN
                                         id of a stored scan that holds this report and has no
                                         Markdown file in REPORTS yet; MARKDOWN (a finished
                                         file in REPORTS) becomes that file
    run-helper hotspots REPORT           the hotspot table of a report, as its Markdown file has
                                         it, one row per file; names shown as the window shows
                                         them (see visible)
    run-helper summary REPORT            one line about an analysis
    run-helper upload FILE               one line about what became of the scan's upload, from
                                         the event scan-upload in quarn_trovik --headless output
    run-helper visible                   standard input to standard output, each character that
                                         draws nothing or acts on the terminal as a mark
                                         (⟨U+001B⟩), line breaks kept
    run-helper free-port                 a TCP port on 127.0.0.1 that nothing uses now
    run-helper port-free PORT            exit 0 when PORT on 127.0.0.1 can be bound
    run-helper answers PORT              exit 0 when something accepts on 127.0.0.1:PORT
    run-helper port-owner PORT           who holds 127.0.0.1:PORT: "free", "account-server" (it
                                         answers the app API's status), "other", or
                                         "another-user NAME" (a listener of another user)
    run-helper progress FILE PID         the progress of the analysis that program PID writes to
                                         FILE, on standard error until it has answered: one line
                                         kept up to date on a terminal, otherwise a plain line
                                         every few seconds
    run-helper shown TEXT                TEXT as visible shows it, bytes that are no UTF-8 as
                                         marks (⟨0xFF⟩)
    run-helper is-text PATH              exit 0 when PATH is UTF-8 text
    run-helper foreign-repository PATH   the name of the user who owns the Git repository around
                                         PATH when that is not this user (exit 0); else exit 1
    run-helper tagged NAME TAG           ids of this user's processes running program NAME with
                                         QUARN_RUN_TAG=TAG in their environment
    run-helper has-tag PID TAG           exit 0 when process PID carries QUARN_RUN_TAG=TAG
"""
import signal

# A Ctrl-C ends the helper as it ends any other program, without a Python traceback: scripts/run
# gets the same signal and says what it stops. Until this line it is ignored (scripts/run-helper
# starts Python so), since Python's own handler would answer it with a traceback.
signal.signal(signal.SIGINT, signal.SIG_DFL)

import http.client
import json
import os
import pwd
import socket
import stat
import sys
import tempfile
import time


def fail(message, code=1):
    print(message, file=sys.stderr)
    sys.exit(code)


def build_object(pairs):
    result = {}
    for pair in pairs:
        if ":=" in pair and ("=" not in pair or pair.index(":=") < pair.index("=")):
            key, raw = pair.split(":=", 1)
            if raw.startswith("@"):
                with open(raw[1:], encoding="utf-8") as f:
                    raw = f.read()
            try:
                result[key] = json.loads(raw)
            except ValueError as e:
                fail(f"{key} is not JSON: {e}", 2)
        else:
            key, text = pair.split("=", 1)
            result[key] = text
    # ASCII with escapes: valid JSON whatever bytes a path holds.
    print(json.dumps(result))


def answer(command, path):
    found = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            for kind in ("ok", "error"):
                prefix = f"{kind} {command} "
                if line.startswith(prefix):
                    found = (kind, line[len(prefix):].rstrip("\n"))
    if found is None:
        sys.exit(2)
    kind, text = found
    if kind == "ok":
        print(text)
        sys.exit(0)
    try:
        text = json.loads(text)
    except ValueError:
        pass
    print(visible(str(text)))
    sys.exit(1)


# As quarn-server reads auth.json: a regular file of at most this size.
CONFIG_LIMIT = 1 << 20


def read_config(path):
    if os.path.islink(path) and not os.path.exists(path):
        fail(f"{path} is a link to {os.readlink(path)}, which does not exist: create that file, "
             "or remove the link so that scripts/run writes a new auth.json")
    if os.path.isdir(path):
        fail(f"{path} is a folder, but the settings must be a file: remove or rename the folder")
    try:
        # Without waiting: a FIFO or a device in its place is refused below, never read.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        fail(f"could not read {path}: {e.strerror}")
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            fail(f"{path} is not a regular file (a pipe or a device), but the settings must be one")
        data = f.read(CONFIG_LIMIT + 1)
    if len(data) > CONFIG_LIMIT:
        fail(f"{path} is larger than the {CONFIG_LIMIT // 1024} KiB auth.json may take")
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        config = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        fail(f"{path} is not valid JSON: {e}")
    except RecursionError:
        fail(f"{path} is not valid JSON: it nests deeper than any settings do")
    if not isinstance(config, dict):
        fail(f"{path}: the settings must be one JSON object")
    return config


def config_read(path, password_file=None):
    config = read_config(path)
    database = config.get("databaseUrl")
    private = False
    if password_file and isinstance(database, str):
        try:
            with open(password_file, encoding="utf-8") as f:
                password = f.read().strip()
        except OSError:
            password = ""
        prefix = f"mysql://quarn:{password}@127.0.0.1:"
        port = database[len(prefix):].removesuffix("/quarn")
        private = bool(password) and database.startswith(prefix) and port.isdigit()
    port = config.get("port")
    if port is not None and not is_port(port):
        fail(f"{path}: port must be a whole number from 1 to 65535, not {json.dumps(port)}")
    if database is not None and not isinstance(database, str):
        fail(f"{path}: databaseUrl must be the database's address as text "
             f"(mysql://USER:PASSWORD@HOST:PORT/DATABASE), not {json.dumps(database)}")
    server_url = config.get("serverUrl")
    if server_url is not None and not isinstance(server_url, str):
        fail(f"{path}: serverUrl must be the account service's address as text, "
             f"not {json.dumps(server_url)}")
    print("has_database=%d" % (1 if isinstance(database, str) and database else 0))
    print("uses_private=%d" % (1 if private else 0))
    print("port=%s" % (port if port is not None else ""))
    url = server_url.rstrip("/") if isinstance(server_url, str) else ""
    print("server_url=%s" % url.replace("\n", " "))


def is_port(value):
    # A JSON true is no port, though Python counts it an int.
    return type(value) is int and 0 < value < 65536


def check_port(text, what):
    if not (text.isascii() and text.isdigit() and is_port(int(text))):
        fail(f"{what} must be a port number from 1 to 65535, not {json.dumps(text)}")


def write_new_private(path, text):
    # Exclusive: an existing file, or a link planted at the name, is never written through.
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)


def config_write(path, database_url, port):
    check_port(port, "the local server's port")
    config = {
        "databaseUrl": database_url,
        "bindAddress": "127.0.0.1",
        "port": int(port),
        "serverUrl": f"http://127.0.0.1:{int(port)}",
    }
    if os.path.islink(path):
        fail(f"{path} is a link to {os.readlink(path)}, which does not exist: create that file, "
             "or remove the link so that scripts/run writes a new auth.json")
    try:
        os.makedirs(os.path.dirname(path) or ".", mode=0o700, exist_ok=True)
        write_new_private(path, json.dumps(config, indent=2) + "\n")
    except OSError as e:
        fail(f"could not write {path}: {e.strerror}")


def replace_private(path, text):
    # A temporary of its own beside the file, created exclusively (never through a link someone
    # planted), mode 0600, flushed and renamed over the file.
    fd, staged = tempfile.mkstemp(dir=os.path.dirname(path) or ".",
                                  prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(staged, path)
    except BaseException:
        os.unlink(staged)
        raise


def config_move_db(path, old, new):
    config = read_config(path)
    if config.get("databaseUrl") != old:
        sys.exit(3)
    config["databaseUrl"] = new
    # auth.json may be a link the user made (to a file kept elsewhere): the file it names is
    # rewritten, and the link stays a link.
    target = os.path.realpath(path)
    try:
        replace_private(target, json.dumps(config, indent=2, ensure_ascii=False) + "\n")
    except OSError as e:
        where = target if target == os.path.abspath(path) else f"{target} (linked from {path})"
        fail(f"could not rewrite {where}: {e.strerror}")


def claim_report(history, report_path, reports, markdown):
    # The scan file holds the report as it was saved. Another run may have saved a scan of the
    # same repository meanwhile, even an identical one: each run claims one scan by linking its
    # finished Markdown file to the scan's name, which fails when the name is taken. So a name
    # is never taken by an empty or partly written file.
    with open(report_path, encoding="utf-8") as f:
        report = json.load(f)
    try:
        with open(os.path.join(history, "index.json"), encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError):
        sys.exit(1)
    for entry in entries:  # newest first
        if not isinstance(entry, dict) or entry.get("repoPath") != report.get("repoPath"):
            continue
        scan_id = str(entry.get("id", ""))
        if not scan_id.isdigit():
            continue
        try:
            with open(os.path.join(history, scan_id + ".json"), encoding="utf-8") as f:
                if json.load(f) != report:
                    continue
            os.link(markdown, os.path.join(reports, scan_id + ".md"))
        except (OSError, ValueError):
            continue
        print(scan_id)
        return
    sys.exit(1)


# The characters the window and the website show as marks instead of themselves: controls,
# format characters (bidirectional ones among them), line and paragraph separators, surrogates
# and default-ignorable code points; as ICU's tables of Unicode 15 give them.
HIDDEN = (
    (0x0000, 0x001F), (0x007F, 0x009F), (0x00AD, 0x00AD), (0x034F, 0x034F), (0x0600, 0x0605),
    (0x061C, 0x061C), (0x06DD, 0x06DD), (0x070F, 0x070F), (0x0890, 0x0891), (0x08E2, 0x08E2),
    (0x115F, 0x1160), (0x17B4, 0x17B5), (0x180B, 0x180F), (0x200B, 0x200F), (0x2028, 0x202E),
    (0x2060, 0x206F), (0x3164, 0x3164), (0xD800, 0xDFFF), (0xFE00, 0xFE0F), (0xFEFF, 0xFEFF),
    (0xFFA0, 0xFFA0), (0xFFF0, 0xFFFB), (0x110BD, 0x110BD), (0x110CD, 0x110CD),
    (0x13430, 0x1343F), (0x1BCA0, 0x1BCA3), (0x1D173, 0x1D17A), (0xE0000, 0xE0FFF),
)


def is_hidden(character):
    code = ord(character)
    return any(low <= code <= high for low, high in HIDDEN)


def visible(text):
    """Text as a terminal can show it without being driven by it: an escape sequence, a title,
    a right-to-left override or a line break in a name shows as its mark, "⟨U+202E⟩"."""
    return "".join("⟨U+%04X⟩" % ord(c) if is_hidden(c) else c for c in text)


def shown(text):
    # Arguments arrive with bytes that are no UTF-8 as surrogate escapes (U+DC80 to U+DCFF).
    print("".join("⟨0x%02X⟩" % (ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else visible(c)
                  for c in text))


def is_text(path):
    try:
        os.fsencode(path).decode("utf-8")
    except UnicodeDecodeError:
        sys.exit(1)


def foreign_repository(path):
    # Git refuses a repository whose folder (or whose .git) belongs to another user unless its
    # safe.directory setting names it; root counts the user who ran sudo as its own.
    own = {os.geteuid()}
    if os.geteuid() == 0 and os.environ.get("SUDO_UID", "").isdigit():
        own.add(int(os.environ["SUDO_UID"]))
    folder = os.path.abspath(path)
    while True:
        dot_git = os.path.join(folder, ".git")
        if os.path.lexists(dot_git):
            for entry in (folder, dot_git):
                try:
                    owner = os.lstat(entry).st_uid
                except OSError:
                    continue
                if owner not in own:
                    print(user_name(owner))
                    return
            sys.exit(1)
        parent = os.path.dirname(folder)
        if parent == folder:
            sys.exit(1)
        folder = parent


def user_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return f"uid {uid}"


def visible_lines():
    text = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    for line in text.removesuffix("\n").split("\n") if text else []:
        print(visible(line))


LEVELS = {"critical": "Critical", "high": "High", "medium": "Medium", "low": "Low"}


def hotspots(path):
    # The table of the Markdown report (its first 25 files), built from the report itself: a name
    # holding a line break would cut the Markdown's row in two.
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    print("| # | File | Score | Level | Trend | Changes | Fixes | Conflicts | Authors |")
    print("|--:|---|--:|---|---|--:|--:|--:|--:|")
    for rank, f in enumerate(report.get("files", [])[:25], 1):
        print("| %d | `%s` | %.1f | %s | %s | %d | %d | %d | %d |" % (
            rank, visible(str(f.get("path", ""))), f.get("riskScore") or 0.0,
            LEVELS.get(f.get("severity"), visible(str(f.get("severity")))),
            visible(str(f.get("trend", ""))), f.get("changes", 0), f.get("bugfixes", 0),
            f.get("conflicts", 0), f.get("authors", 0)))


def upload(path):
    found = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("event scan-upload "):
                try:
                    found = json.loads(line[len("event scan-upload "):])
                except ValueError:
                    pass
    if not isinstance(found, dict):
        print("the scan is not in the history, so it was not sent to the account service")
        return
    outcome = found.get("outcome")
    reason = visible(str(found.get("reason")))
    if outcome == "uploaded":
        print("the scan was sent to the account service")
    elif outcome == "signed-out":
        print("not signed in, so the scan stays on this machine (sign in in the window to upload it)")
    elif outcome == "deferred":
        print(f"the scan was not sent: {reason}; it stays in the history, and the next sync "
              "sends it (signing in in the window, or quarn_trovik --headless sync_scans)")
    else:
        print(f"the account service did not take the scan: {reason}; it stays in the history, "
              "and the next sync offers it again")


def summary(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    s = report.get("summary", {})
    print(
        "%d commits, %d files scored: %d critical, %d high, %d medium, %d low (%.1f s)"
        % (
            report.get("analyzedCommits", 0),
            s.get("trackedFiles", 0),
            s.get("critical", 0),
            s.get("high", 0),
            s.get("medium", 0),
            s.get("low", 0),
            report.get("durationMs", 0) / 1000.0,
        )
    )


# What each phase of the analysis is doing, as its progress events name it.
PHASES = {"commits": "reading the history", "files": "measuring", "scoring": "scoring the files"}
# How often a plain line may be written where standard error is no terminal (a log, a CI job).
PLAIN_EVERY = 5.0


def progress_text(event):
    phase = event.get("phase")
    current, total = event.get("current"), event.get("total")
    text = PHASES.get(phase, "analysing")
    if phase == "commits" and isinstance(current, int) and current > 0:
        text += f": {current:,} commits"
    elif phase == "files" and isinstance(total, int) and total > 0:
        text += f" {total:,} files"
    return text


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def progress(path, pid):
    # The analysis writes its events to PATH as it goes; the run shows where it is meanwhile. On a
    # terminal one line is rewritten in place every moment; otherwise a plain line is written
    # at most every few seconds, so a log holds a readable history and no control characters.
    tty = sys.stderr.isatty()
    start = time.monotonic()
    last_plain = start
    state = "opening the repository"
    drawn = ""
    if tty:
        drawn = f"run: {state} (0 s)"
        sys.stderr.write(drawn)
        sys.stderr.flush()
    pending = b""
    reader = None
    while True:
        if reader is None:
            try:
                reader = open(path, "rb")
            except FileNotFoundError:
                pass
        done = False
        if reader is not None:
            pending += reader.read()
            *lines, pending = pending.split(b"\n")
            for line in lines:
                if line.startswith(b"event analysis-progress "):
                    try:
                        event = json.loads(line[len(b"event analysis-progress "):])
                    except ValueError:
                        continue
                    if isinstance(event, dict):
                        state = progress_text(event)
                elif line.startswith((b"ok analyze_repo ", b"error analyze_repo ")):
                    done = True
        if done or not process_alive(pid):
            break
        now = time.monotonic()
        text = f"run: {state} ({int(now - start)} s)"
        if tty and text != drawn:
            sys.stderr.write("\r\033[K" + text)
            sys.stderr.flush()
            drawn = text
        elif not tty and now - last_plain >= PLAIN_EVERY:
            print(text, file=sys.stderr, flush=True)
            last_plain = now
        time.sleep(0.2)
    if drawn:
        sys.stderr.write("\r\033[K")
        sys.stderr.flush()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        print(s.getsockname()[1])


def port_free(port):
    # As a server binds it: connections of a stopped server waiting out their time do not count.
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", int(port)))
        except OSError:
            sys.exit(1)


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", int(port)), timeout=0.5).close()
    except OSError:
        return False
    return True


def answers(port):
    if not accepts(port):
        sys.exit(1)


def reaches_loopback(address):
    # A local address as the kernel lists it (32-bit words in hexadecimal, each in the machine's
    # byte order) that a connection to 127.0.0.1 or ::1 reaches: a loopback address, the
    # unspecified one, or IPv4's loopback mapped into IPv6.
    words = [socket.ntohl(int(address[i:i + 8], 16)) for i in range(0, len(address), 8)]
    if len(words) == 1:
        return words[0] == 0 or words[0] >> 24 == 127
    if len(words) != 4 or words[0] or words[1]:
        return False
    return (words[2] == 0 and words[3] in (0, 1)) or (
        words[2] == 0xFFFF and (words[3] == 0 or words[3] >> 24 == 127))


def foreign_listener(port):
    # The owner of a listener on PORT that a loopback connection reaches, when it is not this
    # user: the kernel's lists name each socket's owner. On a machine with several users the
    # port may be held by another user's account server, which must never be taken for ours.
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name, encoding="ascii") as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if len(fields) < 8 or fields[3] != "0A":  # TCP_LISTEN
                continue
            address, _, local_port = fields[1].partition(":")
            try:
                if int(local_port, 16) != port or not reaches_loopback(address):
                    continue
                owner = int(fields[7])
            except ValueError:
                continue
            if owner != os.geteuid():
                return owner
    return None


def port_owner(port):
    # An account server answers the app API's status with a JSON object; anything else that
    # accepts the connection (or holds it without answering) is another program.
    if not accepts(port):
        print("free")
        return
    owner = foreign_listener(int(port))
    if owner is not None:
        print(f"another-user {user_name(owner)}")
        return
    try:
        connection = http.client.HTTPConnection("127.0.0.1", int(port), timeout=5)
        connection.request("GET", "/app/status")
        answer = connection.getresponse()
        body = json.loads(answer.read(65536).decode("utf-8"))
        ours = answer.status == 200 and isinstance(body, dict) and "googleEnabled" in body
    except (OSError, ValueError, http.client.HTTPException):
        ours = False
    print("account-server" if ours else "other")


def has_tag(pid, tag):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = f.read().split(b"\0")
    except OSError:
        return False
    return ("QUARN_RUN_TAG=" + tag).encode() in env


def program_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe")).removesuffix(" (deleted)")
    except OSError:
        return ""


def tagged(name, tag):
    for entry in os.listdir("/proc"):
        if entry.isdigit() and program_name(entry) == name and has_tag(entry, tag):
            print(entry)


def exit_has_tag(pid, tag):
    sys.exit(0 if has_tag(pid, tag) else 1)


# Each command's function, called with the command's arguments.
COMMANDS = {
    "object": lambda *pairs: build_object(pairs),
    "answer": answer,
    "config-read": config_read,
    "config-write": config_write,
    "config-move-db": config_move_db,
    "claim-report": claim_report,
    "hotspots": hotspots,
    "summary": summary,
    "upload": upload,
    "visible": lambda *_: visible_lines(),
    "free-port": lambda *_: free_port(),
    "port-free": port_free,
    "answers": answers,
    "port-owner": port_owner,
    "progress": lambda path, pid: progress(path, int(pid)),
    "shown": shown,
    "is-text": is_text,
    "foreign-repository": foreign_repository,
    "tagged": tagged,
    "has-tag": exit_has_tag,
}


def main(argv):
    # A terminal that cannot show a character gets its escape, never a traceback.
    sys.stdout.reconfigure(errors="backslashreplace")
    sys.stderr.reconfigure(errors="backslashreplace")
    if not argv:
        fail(__doc__, 2)
    command, args = argv[0], argv[1:]
    if command not in COMMANDS:
        fail(f"run-helper: unknown command {command}", 2)
    try:
        COMMANDS[command](*args)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (scripts/run | head): end quietly, as a program that SIGPIPE ends,
        # with nothing left for Python to flush at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(141)


if __name__ == "__main__":
    main(sys.argv[1:])
