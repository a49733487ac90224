"""What the process-level benchmarks of bench/compare share: the generated
calendar, a private home folder with stored settings, the local SMTP server,
the headless program with its status lines, and readings from /proc."""

import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The tests' aiosmtpd server, run with --no-sync so that the clients are
# timed and not the server's disk.
SMTP_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                           "support", "mail", "aiosmtpd_server.py")

# The size of one NOTIFY.CLD record after the 4-byte header: the text field,
# Start, NotifyAt and the Notified byte.
NOTIFY_RECORD_SIZE = 256 + 8 + 8 + 1

# The line the headless program prints when a pass has ended and it waits
# for the next one.
IDLE_LINE = "Processor Idle."


class Build:
    """The programs of a build folder (Release, with VELLORAN_BENCH=ON)."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        self.velloran = os.path.join(self.folder, "velloran")
        self.gencalendar = os.path.join(self.folder, "bench", "support", "gencalendar")
        self.localstore = os.path.join(self.folder, "bench", "localstore", "bench_localstore")
        for program in (self.velloran, self.gencalendar, self.localstore):
            if not os.access(program, os.X_OK):
                sys.exit(f"{program} is missing: build {self.folder} with -DVELLORAN_BENCH=ON")


def median(values):
    return statistics.median(values) if values else float("nan")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_calendar(build, folder, files):
    subprocess.run([build.gencalendar, folder, str(files)], check=True)
    # A folder changed a moment ago is listed again at each use until its
    # times are older than the store's settle time; a calendar synced a
    # while ago is the case that matters.
    time.sleep(2.5)


def clock_text(seconds_from_now):
    """HH:MM of the local time `seconds_from_now` ahead."""
    return time.strftime("%H:%M", time.localtime(time.time() + seconds_from_now))


class Home:
    """A temporary home folder for Velloran: settings, state and runtime
    folders of its own, and empty task and inbox sources."""

    def __init__(self, root, build):
        self.build = build
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(self.home, "run")
        self.state = os.path.join(self.home, ".local", "state", "velloran")
        self.tasks = os.path.join(root, "tasks")
        self.inbox = os.path.join(root, "inbox")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.tasks)
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(self.inbox, sub))
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime)

    def set(self, *assignments):
        done = subprocess.run([self.build.velloran, "--set", *assignments], env=self.env,
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"velloran --set failed: {done.stderr.strip()}")

    def set_password(self, password):
        done = subprocess.run([self.build.velloran, "--set-password"], env=self.env,
                              input=password + "\n", capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"velloran --set-password failed: {done.stderr.strip()}")

    def configure(self, calendar, server, port, early, late, sign_in=False, user=""):
        """Settings for a run that sends only to `server`:`port` in plain
        text, reads `calendar` and gives every notice."""
        self.set("Service=Other", "CustomEmail=phone@example.org", "FromEmail=me@example.org",
                 f"Server={server}", "Security=plain", f"Port={port}",
                 f"MustSignIn={'on' if sign_in else 'off'}", f"UserName={user}",
                 f"EarlyTime={early}", f"LateTime={late}",
                 "MeetingNotify=on", "MorningNotify=on", "EveningNotify=on",
                 "TaskNotify=on", "TaskPreNotify=on", "TaskReminder=on", "UrgentEmail=off",
                 f"Calendar={calendar}", f"Tasks={self.tasks}", f"Inbox={self.inbox}")

    def forget_state(self):
        """No state files: the next start is a first start."""
        shutil.rmtree(self.state, ignore_errors=True)

    def calendar_cache(self):
        """The cache folder of the calendar on a server; None before the
        first sync made it."""
        caches = os.path.join(self.home, ".cache", "velloran")
        try:
            found = [os.path.join(caches, name) for name in os.listdir(caches)
                     if name.startswith("calendar-")
                     and os.path.isdir(os.path.join(caches, name))]
        except OSError:
            return None
        return found[0] if len(found) == 1 else None

    def calendar_sync_state(self, field):
        """A field of the calendar cache's sync state file (the value after
        the tab on the line that starts with `field`); None without one.
        Only the head of the file is read: the fields kept once per
        collection come before the list of resources."""
        cache = self.calendar_cache()
        if cache is None:
            return None
        try:
            with open(cache + ".sync", errors="replace") as state:
                head = state.read(8192)
        except OSError:
            return None
        for line in head.splitlines():
            if line.startswith(field + "\t"):
                return line.split("\t", 1)[1]
        return None

    def calendar_last_sync(self):
        """When the calendar's last finished sync ended, in seconds since
        1970: the later of the state file's `last-sync` and the
        modification time of the synced mark beside it (set when every
        listed resource is in the cache; a sync that changed nothing sets
        only that); None before the first."""
        value = self.calendar_sync_state("last-sync")
        try:
            mark = os.stat(self.calendar_cache() + ".synced").st_mtime
        except (OSError, TypeError):
            mark = None
        known = [float(value)] if value else []
        if mark is not None:
            known.append(mark)
        return max(known) if known else None

    def notify_file(self):
        return os.path.join(self.state, "NOTIFY.CLD")

    def notify_entries(self):
        try:
            return max(0, os.path.getsize(self.notify_file()) - 4) // NOTIFY_RECORD_SIZE
        except OSError:
            return 0


def terminate(process, timeout):
    """SIGTERM, a wait of up to `timeout` seconds, then SIGKILL."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class SmtpServer:
    """The tests' aiosmtpd server on 127.0.0.1 at a free port, in plain
    text: AUTH LOGIN and PLAIN for one account required, or anonymous mail
    taken; each message recorded without syncing it to disk."""

    def __init__(self, root, user="bench", password="bench-secret", anonymous=False):
        self.user = user
        self.password = password
        self.port = free_port()
        self.record = os.path.join(root, "smtp-record")
        os.makedirs(self.record)
        command = ["/usr/bin/python3", SMTP_SERVER, "--port", str(self.port),
                   "--user", user, "--password", password, "--record", self.record,
                   "--no-sync"]
        if anonymous:
            command.append("--allow-anonymous")
        self.log = open(os.path.join(root, "smtp.log"), "w")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                sys.exit(f"the SMTP server ended at once (see {self.log.name})")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        sys.exit("the SMTP server did not start")

    def messages(self):
        """A line for each message taken, in the order taken: "login=<user>
        from=<sender> to=<recipients> bytes=<n> subject=<subject>"."""
        lines = []
        for name in sorted(n for n in os.listdir(self.record) if n.endswith(".env")):
            fields = {}
            with open(os.path.join(self.record, name)) as env:
                for line in env.read().splitlines():
                    key, _, value = line.partition("=")
                    fields.setdefault(key, []).append(value)
            with open(os.path.join(self.record, name[:-4] + ".eml"), "rb") as eml:
                content = eml.read()
            subject = ""
            for line in content.split(b"\r\n"):
                if not line:
                    break
                if line.lower().startswith(b"subject:"):
                    subject = line[8:].strip().decode("utf-8", "replace")
            lines.append(f"login={fields.get('login', [''])[0]} "
                         f"from={fields.get('mail_from', [''])[0]} "
                         f"to={','.join(fields.get('rcpt_to', []))} "
                         f"bytes={len(content)} subject={subject}")
        return lines

    def stop(self):
        terminate(self.process, 10)
        self.log.close()


class Headless:
    """`velloran --headless` with its standard output read by a thread that
    notes when each "Processor Idle." line arrived (the end of a pass)."""

    def __init__(self, build, home):
        self.lines = 0
        self.idle_times = []
        self.scan_times = []
        self.changed = threading.Condition()
        self.home = home
        self.err = open(os.path.join(home.home, "headless.err"), "w")
        self.started = time.monotonic()
        self.process = subprocess.Popen([build.velloran, "--headless"], env=home.env,
                                        stdout=subprocess.PIPE, stderr=self.err)
        self.pid = self.process.pid
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            now = time.monotonic()
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.changed:
                self.lines += 1
                if line == IDLE_LINE:
                    self.idle_times.append(now)
                elif line == "Checking for New Appointments...":
                    self.scan_times.append(now)
                self.changed.notify_all()

    def wait_for_pass(self, count=1, timeout=600):
        """Waits until `count` passes have ended; the monotonic time the last
        of them ended."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while len(self.idle_times) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    self.stop()
                    sys.exit(f"velloran --headless: no end of pass {count} "
                             f"(see {self.err.name})")
                self.changed.wait(min(left, 1.0))
            return self.idle_times[count - 1]

    def require_alive(self):
        """Ends the script when the program has ended (a stop signal from
        elsewhere, a crash): its readings would be of a process that is
        gone."""
        status = self.process.poll()
        if status is None:
            return
        self.err.flush()
        with open(self.err.name, errors="replace") as err:
            errors = err.read().strip()
        try:
            with open(os.path.join(self.home.state, "DEBUG.LOG"), errors="replace") as log:
                last = log.read().splitlines()[-3:]
        except OSError:
            last = []
        sys.exit("velloran --headless ended on its own or by a signal from elsewhere "
                 f"(status {status}); its standard error: {errors or '(empty)'}; "
                 "the end of DEBUG.LOG:\n  " + "\n  ".join(last))

    def passes(self):
        with self.changed:
            return len(self.idle_times)

    def scans_since(self, moment):
        with self.changed:
            return len([t for t in self.scan_times if t >= moment])

    def stop(self):
        """SIGTERM, then the wait for the end (the processor saves first);
        the seconds the stop took."""
        begun = time.monotonic()
        terminate(self.process, 60)
        self.reader.join(timeout=10)
        self.err.close()
        return time.monotonic() - begun


# --- /proc ---------------------------------------------------------------

def cpu_seconds(pid):
    """utime + stime of the whole process (every thread)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sched_seconds(pid):
    """Of the threads alive now: seconds on a CPU and seconds ready to run
    but waiting for one (the first two fields of
    /proc/<pid>/task/*/schedstat, kept in nanoseconds; utime and stime come
    in clock ticks of 10 ms)."""
    running = waiting = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
                fields = schedstat.read().split()
            running += int(fields[0])
            waiting += int(fields[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return running / 1e9, waiting / 1e9


def run_seconds(pid):
    """Seconds on a CPU of the threads alive now (see sched_seconds)."""
    return sched_seconds(pid)[0]


def context_switches(pid):
    """Voluntary and involuntary context switches summed over the threads."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def temporary_root(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def verdict(value, goal, lower_is_better=True):
    met = value <= goal if lower_is_better else value >= goal
    return "met" if met else "MISSED"


# --- CalDAV servers ------------------------------------------------------

# The tests' Basic-authentication front for Xandikos.
XANDIKOS_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                               "support", "caldav", "xandikos_server.py")

# Radicale as the tests run it (tests/support/caldav/caldavserver.cpp): one
# user with a plain-text password, owner-only rights, no delay after a
# failed sign-in; `level` "info" logs a line for each request.
RADICALE_CONFIG = """[server]
hosts = 127.0.0.1:{port}
[auth]
type = htpasswd
htpasswd_filename = {users}
htpasswd_encryption = plain
delay = 0
[storage]
filesystem_folder = {storage}
[rights]
type = owner_only
[logging]
level = {level}
"""


class CalDavServer:
    """Radicale or Xandikos on 127.0.0.1 at a free port with one user and
    password, and one calendar collection filled with the .ics files of a
    folder, written into the server's storage before it starts (Radicale's
    folder of files; a commit in Xandikos's git repository) instead of one
    PUT each. `fill_seconds` is what that took, `warm_seconds` the server's
    first answers to a listing and a sync-collection report (Radicale
    builds its item cache then), neither counted as either client's."""

    USER = "alice"
    PASSWORD = "s3cret pass"
    COLLECTION = "bench"

    def __init__(self, kind, root, calendar, log_requests=False):
        if kind not in ("radicale", "xandikos"):
            sys.exit(f"unknown CalDAV server {kind}: radicale or xandikos")
        self.kind = kind
        self.name = "Radicale" if kind == "radicale" else "Xandikos"
        self.folder = os.path.join(root, kind)
        os.makedirs(self.folder)
        self.port = free_port()
        self.log_requests = log_requests
        self.log_path = os.path.join(self.folder, "server.log")
        self.process = None
        if kind == "radicale":
            self.path = f"/{self.USER}/{self.COLLECTION}/"
        else:
            self.path = f"/{self.USER}/calendars/{self.COLLECTION}/"
        begun = time.monotonic()
        if kind == "radicale":
            self._fill_radicale(calendar)
        else:
            self._fill_xandikos(calendar)
        self.fill_seconds = time.monotonic() - begun
        begun = time.monotonic()
        self.warm_up()
        self.warm_seconds = time.monotonic() - begun

    def url(self, with_user=True):
        user = f"{self.USER}@" if with_user else ""
        return f"http://{user}127.0.0.1:{self.port}{self.path}"

    # --- filling --------------------------------------------------------

    def _fill_radicale(self, calendar):
        users = os.path.join(self.folder, "users")
        with open(users, "w") as out:
            out.write(f"{self.USER}:{self.PASSWORD}\n")
        storage = os.path.join(self.folder, "collections")
        collection = os.path.join(storage, "collection-root", self.USER, self.COLLECTION)
        shutil.copytree(calendar, collection)
        with open(os.path.join(collection, ".Radicale.props"), "w") as out:
            out.write('{"C:supported-calendar-component-set": "VEVENT,VTODO", '
                      f'"D:displayname": "{self.COLLECTION}", "tag": "VCALENDAR"}}')
        self.config = os.path.join(self.folder, "config")
        with open(self.config, "w") as out:
            out.write(RADICALE_CONFIG.format(port=self.port, users=users, storage=storage,
                                             level="info" if self.log_requests else "warning"))
        self.start()

    def _fill_xandikos(self, calendar):
        # The server makes the user's home and its default collections at
        # its first start; the bench collection is then made a git
        # repository with every file committed, as the server keeps it.
        self.data = os.path.join(self.folder, "data")
        self.start()
        self.stop()
        collection = os.path.join(self.data, self.USER, "calendars", self.COLLECTION)
        template = os.path.join(self.data, self.USER, "calendars", "calendar")
        shutil.copytree(calendar, collection)
        git = ["git", "-C", collection, "-c", "user.name=bench", "-c", "user.email=bench@localhost"]
        subprocess.run(git + ["init", "-q"], check=True)
        # The collection's properties, as the default calendar has them.
        config = subprocess.run(["git", "-C", template, "show", "HEAD:.xandikos"],
                                capture_output=True, text=True)
        if config.returncode == 0:
            with open(os.path.join(collection, ".xandikos"), "w") as out:
                out.write(config.stdout.replace("displayname = calendar",
                                                f"displayname = {self.COLLECTION}"))
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "bench calendar"], check=True)
        self.start()

    # --- running ------------------------------------------------------------

    def start(self):
        if self.kind == "radicale":
            command = ["/usr/bin/python3", "-m", "radicale", "--config", self.config]
        else:
            command = ["/usr/bin/python3", XANDIKOS_SERVER, self.data, str(self.port), self.USER,
                       self.PASSWORD]
        self.log = open(self.log_path, "a")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                sys.exit(f"{self.name} ended at once (see {self.log_path})")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        sys.exit(f"{self.name} did not start (see {self.log_path})")

    def stop(self):
        if self.process is not None:
            terminate(self.process, 10)
            self.process = None
            self.log.close()

    def request(self, method, body="", depth="1", timeout=1800):
        """Status and body of one request to the collection."""
        import base64
        import http.client
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        credentials = base64.b64encode(f"{self.USER}:{self.PASSWORD}".encode()).decode()
        connection.request(method, self.path, body=body.encode(),
                           headers={"Authorization": "Basic " + credentials, "Depth": depth,
                                    "Content-Type": "application/xml; charset=utf-8"})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data

    def warm_up(self):
        """A listing of the ETags and a sync-collection report from no
        token: what a server computes once for a collection written behind
        its back is not charged to the client that asks first."""
        status, data = self.request(
            "PROPFIND", '<?xml version="1.0" encoding="utf-8"?>'
            '<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>')
        if status != 207:
            sys.exit(f"{self.name}: the listing of {self.path} got HTTP {status}")
        self.listed = data.count(b"<D:href>") + data.count(b"<ns0:href>") + data.count(b"<href>")
        status, _ = self.request(
            "REPORT", '<?xml version="1.0" encoding="utf-8"?>'
            '<d:sync-collection xmlns:d="DAV:"><d:sync-token/><d:sync-level>1</d:sync-level>'
            '<d:prop><d:getetag/></d:prop></d:sync-collection>')
        if status != 207:
            sys.exit(f"{self.name}: sync-collection on {self.path} got HTTP {status}")

    def requests_logged(self):
        """Requests Radicale logged so far (with log_requests)."""
        try:
            with open(self.log_path, errors="replace") as log:
                return sum(1 for line in log if " request for " in line)
        except OSError:
            return 0
