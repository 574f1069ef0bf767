"""A private Apache httpd serving an installed Tallyweave, for the deployment tests.

`ApacheSite` installs the build (`cmake --install`) into a temporary prefix, writes a
small static web site, a tallyweave.conf beside the CGI and an httpd.conf of its own,
and runs `apache2 -DFOREGROUND` on a free loopback port. Nothing outside the temporary
directory is touched. Apache writes two combined access logs there: `site.log` for the
static site (the log the test account reports on) and `self.log` for the form, the
images and the program, so that the test's own report requests never enter the log
being analysed. `stop()` ends the server; it also ends with the test process, because
the server gets the parent-death signal.

The program is installed exactly as an administrator would install it, and the server
configuration follows docs/apache.md. With TW_KEEP_TMP=1 the temporary directory (logs,
httpd.conf, the installed tree) is kept for a look after the run; TW_APACHE names another
httpd binary.
"""

import ctypes
import hashlib
import http.client
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse

APACHE = os.environ.get("TW_APACHE", "/usr/sbin/apache2")
MODULES = "/usr/lib/apache2/modules"
TIMEOUT = 60


class SetupError(RuntimeError):
    """The server could not be prepared or started; the message says why."""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _server_preexec():
    # Apache signals its whole process group when it stops, so it gets a group of its own.
    os.setsid()
    # Linux: send SIGTERM to the server when the test process goes away, even by SIGKILL.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def content_type(self):
        return self.headers.get("Content-Type", "")

    @property
    def text(self):
        return self.body.decode("latin-1")


class ApacheSite:
    def __init__(self, args, site_files=None):
        if not os.path.exists(APACHE):
            raise SetupError(
                f"{APACHE} is missing: install the Debian package apache2 (tools/test does)")
        self.args = args
        self.keep = os.environ.get("TW_KEEP_TMP") == "1"
        self.root = tempfile.mkdtemp(prefix="tw-apache-")
        os.chmod(self.root, 0o755)
        self.prefix = os.path.join(self.root, "inst")
        self.cgi_dir = os.path.join(self.prefix, args.cgi_dir)
        self.www_dir = os.path.join(self.prefix, args.www_dir)
        self.docroot = os.path.join(self.root, "site")
        self.logs = os.path.join(self.root, "logs")
        self.site_log = os.path.join(self.logs, "site.log")
        self.self_log = os.path.join(self.logs, "self.log")
        self.error_log = os.path.join(self.logs, "error.log")
        self.conf = os.path.join(self.root, "httpd.conf")
        self.console = os.path.join(self.root, "apache-console.txt")
        self.cgi_url = args.cgi_url
        self.port = None
        self.proc = None
        self._install()
        self._write_site(site_files or {})
        os.makedirs(self.logs)
        os.makedirs(os.path.join(self.root, "run"))
        self.run_as = None
        if os.geteuid() == 0:
            # Apache refuses to run CGIs as root: its children take this user, which
            # also writes the summary file of the logs.
            for name in ("www-data", "nobody"):
                try:
                    pw = pwd.getpwnam(name)
                except KeyError:
                    continue
                self.run_as = pw
                os.chown(self.logs, pw.pw_uid, pw.pw_gid)
                break
            if self.run_as is None:
                raise SetupError("running as root, but neither www-data nor nobody exists")

    # -- preparation ---------------------------------------------------------------------

    def _install(self):
        cmd = [self.args.cmake, "--install", self.args.build_dir, "--prefix", self.prefix]
        done = subprocess.run(cmd, capture_output=True, text=True)
        if done.returncode != 0:
            raise SetupError("cmake --install failed:\n" + done.stdout + done.stderr)
        for path in (os.path.join(self.cgi_dir, "tallyweave"), os.path.join(self.www_dir, "index.html")):
            if not os.path.exists(path):
                raise SetupError(f"the install did not create {path}")

    def _write_site(self, files):
        for rel, data in files.items():
            path = os.path.join(self.docroot, rel.lstrip("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data if isinstance(data, bytes) else data.encode())
        os.makedirs(self.docroot, exist_ok=True)
        # Browsers ask every site for /favicon.ico; a site that has one keeps the
        # console free of 404 errors. Its requests stay out of the analysed log.
        shutil.copy(os.path.join(self.www_dir, "blue2x5.gif"), os.path.join(self.docroot, "favicon.ico"))

    def write_tallyweave_conf(self, text):
        """Writes tallyweave.conf into the CGI's folder (its working directory)."""
        path = os.path.join(self.cgi_dir, "tallyweave.conf")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o644)
        return path

    def cgi_dir_digest(self):
        """A digest of every file in the CGI folder: names, sizes and contents."""
        h = hashlib.sha256()
        for name in sorted(os.listdir(self.cgi_dir)):
            with open(os.path.join(self.cgi_dir, name), "rb") as f:
                h.update(name.encode() + b"\0" + f.read())
        return h.hexdigest()

    def _httpd_conf(self):
        user = ""
        if self.run_as is not None:
            user = f"User {self.run_as.pw_name}\nGroup #{self.run_as.pw_gid}\n"
        mods = ["mpm_prefork", "authz_core", "alias", "cgi", "dir", "mime", "setenvif", "env"]
        load = "".join(f"LoadModule {m}_module {MODULES}/mod_{m}.so\n" for m in mods)
        return f"""# Written by the Tallyweave deployment test; lives and dies with it.
ServerRoot "{self.root}"
{load}{user}Listen 127.0.0.1:{self.port}
ServerName 127.0.0.1:{self.port}
ServerAdmin webmaster@tallyweave.test
PidFile "{self.root}/run/httpd.pid"
DefaultRuntimeDir "{self.root}/run"
Mutex file:{self.root}/run default
StartServers 2
MinSpareServers 1
MaxSpareServers 4
MaxRequestWorkers 8
Timeout 60
KeepAlive Off
HostnameLookups Off
ErrorLog "{self.error_log}"
LogLevel warn
LogFormat "%h %l %u %t \\"%r\\" %>s %b \\"%{{Referer}}i\\" \\"%{{User-Agent}}i\\"" combined
SetEnvIf Request_URI "^/(cgi-bin|tallyweave|Tallyweave)(/|$)" tw_self
SetEnvIf Request_URI "^/favicon\.ico$" tw_self
CustomLog "{self.site_log}" combined env=!tw_self
CustomLog "{self.self_log}" combined env=tw_self
TypesConfig /dev/null
AddType text/html .html
AddType image/gif .gif .ico
AddType text/css .css
AddType text/plain .txt
DirectoryIndex index.html
# Both the logs and the program use one clock.
SetEnv TZ UTC

<Directory />
    Options None
    AllowOverride None
    Require all denied
</Directory>

DocumentRoot "{self.docroot}"
<Directory "{self.docroot}">
    Require all granted
</Directory>

# As in docs/apache.md:
ScriptAlias {self.cgi_url} "{self.cgi_dir}/tallyweave"
<Directory "{self.cgi_dir}">
    Options None
    AllowOverride None
    Require all granted
    <If "%{{REQUEST_METHOD}} == 'POST' && -n req('Origin') && req('Origin') != 'http://%{{HTTP_HOST}}' && req('Origin') != 'https://%{{HTTP_HOST}}'">
        Require all denied
    </If>
</Directory>
Alias /tallyweave "{self.www_dir}"
<Directory "{self.www_dir}">
    Options None
    AllowOverride None
    Require all granted
    DirectoryIndex index.html
</Directory>
Redirect /Tallyweave/ /tallyweave/
"""

    # -- running -------------------------------------------------------------------------

    def start(self):
        last = ""
        for _ in range(5):
            self.port = free_port()
            with open(self.conf, "w") as f:
                f.write(self._httpd_conf())
            env = dict(os.environ, TZ="UTC", LANG="C")
            with open(self.console, "wb") as console:
                self.proc = subprocess.Popen(
                    [APACHE, "-f", self.conf, "-DFOREGROUND"], env=env, stdin=subprocess.DEVNULL,
                    stdout=console, stderr=subprocess.STDOUT, preexec_fn=_server_preexec)
            deadline = time.time() + 20
            while time.time() < deadline:
                if self.proc.poll() is not None:
                    break
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                        return self
                except OSError:
                    time.sleep(0.1)
            last = self._collect_failure()
            if "Address already in use" not in last:
                break
        raise SetupError("Apache did not start:\n" + last)

    def _collect_failure(self):
        if self.proc.poll() is None:
            self.proc.kill()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        with open(self.console, errors="replace") as f:
            out = f.read()
        if os.path.exists(self.error_log):
            with open(self.error_log, errors="replace") as f:
                out += f.read()
        self.proc = None
        return out

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        self.proc = None

    def cleanup(self):
        self.stop()
        if self.keep:
            print(f"kept {self.root}")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        if exc[0] is not None:
            self.print_error_log()
        self.cleanup()
        return False

    def print_error_log(self):
        if os.path.exists(self.error_log):
            with open(self.error_log, errors="replace") as f:
                text = f.read().strip()
            if text:
                print("--- Apache error log ---\n" + text[-4000:])

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    # -- requests ------------------------------------------------------------------------

    def request(self, method, path, body=None, headers=None):
        """Sends one request on a fresh connection; returns the Response (any status)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            r = conn.getresponse()
            return Response(r.status, r.headers, r.read())
        finally:
            conn.close()

    def get(self, path, referer=None, agent="tallyweave-test/1.0"):
        headers = {"User-Agent": agent}
        if referer:
            headers["Referer"] = referer
        return self.request("GET", path, headers=headers)

    def post_form(self, fields, path=None):
        """Posts name/value pairs (a list of tuples keeps their order) to the program."""
        body = fields if isinstance(fields, (bytes, str)) else urllib.parse.urlencode(fields)
        if isinstance(body, str):
            body = body.encode()
        headers = {"Content-Type": "application/x-www-form-urlencoded",
                   "User-Agent": "tallyweave-test/1.0"}
        return self.request("POST", path or self.cgi_url, body=body, headers=headers)

    def sanitizer_reports(self):
        """Sanitizer findings that CGI runs left in Apache's error log."""
        if not os.path.exists(self.error_log):
            return []
        with open(self.error_log, errors="replace") as f:
            return [line for line in f if "Sanitizer" in line or "runtime error:" in line]
