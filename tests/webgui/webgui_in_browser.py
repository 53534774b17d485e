"""Uses the web GUI of a running program in headless Chromium as a person
would: logs in (keyboard only), adds the WebDAV server, creates Spaces,
uploads through the file picker, downloads and compares, makes a folder,
moves, trashes and restores, opens versions, watches the activity feed
take a change made by a second session, loses its event stream while a
file is added and shows the file once the stream is back, switches the
language, shrinks the window to a phone's width, logs out, and loses the
session cookie. The browser reads English as written in the US: its dates
come month first.

Every view is photographed into the shots folder; any JavaScript error in
the browser's log, any dialog, and any element made from a name fails the
run. Exit status: 0 passed, 1 failed, 77 skipped (no Chromium).

Environment: KL_WEBGUI_URL (http://127.0.0.1:<port>), KL_WEBGUI_USER,
KL_WEBGUI_PASSWORD, KL_WEBGUI_DAV_URL, KL_WEBGUI_DAV_USER,
KL_WEBGUI_DAV_PASSWORD (empty: no WebDAV server to add), KL_WEBGUI_SHOTS
(the screenshot folder), KL_WEBGUI_WORK (a folder for files),
KL_WEBGUI_BRAND (the name the program's window carries), KL_WEBGUI_HOME
(the program's home, where its Space folders are)."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kl_api import ApiClient, Failure, check  # noqa: E402

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
if not (os.path.exists(CHROMIUM) and os.path.exists(DRIVER)):
    print("SKIP: Chromium or its driver is missing (packages chromium, chromium-driver)")
    sys.exit(SKIP)
try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is missing")
    sys.exit(SKIP)

BASE = os.environ["KL_WEBGUI_URL"].rstrip("/")
USER = os.environ["KL_WEBGUI_USER"]
PASSWORD = os.environ["KL_WEBGUI_PASSWORD"]
DAV_URL = os.environ.get("KL_WEBGUI_DAV_URL", "")
DAV_USER = os.environ.get("KL_WEBGUI_DAV_USER", "")
DAV_PASSWORD = os.environ.get("KL_WEBGUI_DAV_PASSWORD", "")
SHOTS = os.environ["KL_WEBGUI_SHOTS"]
WORK = os.environ["KL_WEBGUI_WORK"]
BRAND = os.environ["KL_WEBGUI_BRAND"]
HOME = os.environ.get("KL_WEBGUI_HOME", "")
DOWNLOADS = os.path.join(WORK, "downloads")
XSS_FILE = "<img src=x onerror=alert(1)>.txt"
XSS_SPACE = '"><script>alert(2)</script>'
WAIT = 60
STARTED = time.monotonic()


def log(text):
    print("[%6.1f s] %s" % (time.monotonic() - STARTED, text), flush=True)


class Browser:
    def __init__(self):
        options = Options()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--lang=en-US", "--window-size=1280,900"):
            options.add_argument(argument)
        options.binary_location = CHROMIUM
        options.add_experimental_option("prefs", {
            "download.default_directory": DOWNLOADS, "download.prompt_for_download": False,
            "intl.accept_languages": "en-US,en"})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": DOWNLOADS})
        self.shot_count = 0
        self.errors = []

    def quit(self):
        self.driver.quit()

    # ---- waiting and finding ------------------------------------------------

    def wait(self, condition, what, timeout=WAIT):
        def attempt(driver):
            # The views redraw what changed; an element found a moment ago
            # may have been replaced, which is a reason to look again.
            try:
                return condition()
            except StaleElementReferenceException:
                return None
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(attempt)
        except TimeoutException:
            raise Failure("timed out waiting for " + what)

    def click(self, find, what):
        """Clicks what find() gives, looking again when it was redrawn."""
        def clicked():
            element = find()
            if element is None:
                return None
            element.click()
            return True
        self.wait(clicked, "to click " + what)

    def find(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def one(self, css, what=None):
        return self.wait(lambda: (self.find(css) or [None])[0], what or css)

    def heading(self):
        try:
            found = self.find("main h1")
            return found[0].text if found else ""
        except StaleElementReferenceException:
            return ""

    def wait_heading(self, text):
        try:
            self.wait(lambda: self.heading() == text, "the heading %r" % text)
        except Failure:
            raise Failure("the heading is %r, not %r" % (self.heading(), text))

    def path(self):
        return urllib.parse.unquote(urllib.parse.urlparse(self.driver.current_url).path)

    def button(self, label, scope="main"):
        """The button whose text or accessible label is `label`."""
        def found():
            for element in self.find(scope + " button"):
                if element.is_displayed() and (element.text == label or element.get_attribute("aria-label") == label):
                    return element
            return None
        return self.wait(found, "the button " + label)

    def link(self, text, scope="body"):
        def found():
            for element in self.find(scope + " a"):
                if element.is_displayed() and element.text == text:
                    return element
            return None
        return self.wait(found, "the link " + text)

    def row(self, name, present=True):
        css = "main tr[data-name]"
        if present:
            return self.wait(lambda: next((r for r in self.find(css) if r.get_attribute("data-name") == name), None),
                             "the row " + name)
        self.wait(lambda: all(r.get_attribute("data-name") != name for r in self.find(css)), "no row " + name)
        return None

    def fill(self, css, text):
        def filled():
            element = self.one(css)
            element.clear()
            element.send_keys(text)
            return element
        return self.wait(filled, "to fill " + css)

    def choose(self, css, text):
        def chosen():
            Select(self.one(css)).select_by_visible_text(text)
            return True
        self.wait(chosen, "to choose %s in %s" % (text, css))

    # ---- checks after every step ------------------------------------------

    def no_dialog(self):
        try:
            alert = self.driver.switch_to.alert
            text = alert.text
            alert.dismiss()
            raise Failure("a dialog opened: %r" % text)
        except NoAlertPresentException:
            pass

    def no_script_errors(self):
        for entry in self.driver.get_log("browser"):
            # Answers with an error status show as failed loads; those are the
            # API's error replies, which the page handles. Anything else at
            # error level is a fault of the page.
            if entry.get("level") == "SEVERE" and entry.get("source") != "network":
                self.errors.append(entry.get("message", ""))
        check(not self.errors, "JavaScript errors in the browser log: %s" % self.errors)

    def no_elements_from_names(self):
        made = self.driver.execute_script(
            "return {img: document.querySelectorAll('img').length,"
            " scripts: [...document.scripts].map(s => s.src || s.textContent)};")
        check(made["img"] == 0, "an <img> element is in the page: a name was read as markup")
        check(made["scripts"] == [BASE + "/scripts/app.js"], "scripts in the page: %r" % made["scripts"])

    def shot(self, name):
        self.no_dialog()
        self.no_script_errors()
        self.shot_count += 1
        self.driver.save_screenshot(os.path.join(SHOTS, "%02d-%s.png" % (self.shot_count, name)))

    def go(self, path):
        self.driver.get(BASE + path)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def wait_download(browser, name, size):
    target = os.path.join(DOWNLOADS, name)

    def done():
        partial = [n for n in os.listdir(DOWNLOADS) if n.endswith(".crdownload")]
        return os.path.exists(target) and not partial and os.path.getsize(target) == size
    browser.wait(done, "the download of " + name)
    return target


def clear_downloads():
    shutil.rmtree(DOWNLOADS, ignore_errors=True)
    os.makedirs(DOWNLOADS)


def second_session():
    """A second client of the API, with a login of its own."""
    session = ApiClient(BASE, "second session")
    session.login(USER, PASSWORD)
    return session


# ---- the steps -------------------------------------------------------------

def first_paint(browser):
    browser.go("/")
    browser.wait_heading("Log in")
    timing = browser.driver.execute_script("""
        const paint = performance.getEntriesByName('first-contentful-paint')[0];
        const view = performance.getEntriesByName('kl-first-view')[0];
        const nav = performance.getEntriesByType('navigation')[0];
        return {paint: paint ? paint.startTime : -1, view: view ? view.startTime : -1,
                loaded: nav ? nav.loadEventEnd : -1};""")
    log("first paint %.0f ms, login view painted %.0f ms after navigation start (load event %.0f ms)"
        % (timing["paint"], timing["view"], timing["loaded"]))
    check(browser.path() == "/signin", "the index page shows the login at /signin, not %s" % browser.path())
    # The page names the program as its window does.
    brand = browser.one("header .brand").text
    check(brand == BRAND, "the header says %r, the window %r" % (brand, BRAND))
    check(browser.driver.title == BRAND, "the page's title is %r, the window's %r" % (browser.driver.title, BRAND))
    browser.shot("login")


def keyboard_login(browser):
    """Tab reaches user name, password and the button in that order; a wrong
    password shows the reply's text; Enter logs in."""
    browser.driver.execute_script("document.querySelector('.skip').focus();")
    order = []
    for _ in range(8):
        active = browser.driver.switch_to.active_element
        order.append(active.get_attribute("name") or active.get_attribute("type") or active.tag_name)
        active.send_keys(Keys.TAB)
    log("keyboard order from the top: %s" % order)
    check("username" in order, "Tab never reaches the user name: %s" % order)
    start = order.index("username")
    check(order[start:start + 3] == ["username", "password", "submit"],
          "Tab order after the user name: %s" % order[start:start + 3])

    user = browser.one("input[name=username]")
    user.click()
    user.send_keys(USER)
    browser.driver.switch_to.active_element.send_keys(Keys.TAB)
    browser.driver.switch_to.active_element.send_keys("wrong-password", Keys.ENTER)
    error = browser.wait(lambda: browser.one("#login-error").text, "the login error text")
    log("a wrong password shows: %r" % error)
    browser.shot("login-error")

    password = browser.one("input[name=password]")
    check(browser.driver.switch_to.active_element == password, "the password field has the focus after an error")
    password.clear()
    password.send_keys(PASSWORD, Keys.ENTER)
    browser.wait_heading("Spaces")
    check(browser.path() == "/spaces", "after the login the Space list, not %s" % browser.path())
    secret_storage = browser.driver.execute_script(
        "return JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage), location.href]);")
    check(PASSWORD not in secret_storage and "Session" not in secret_storage,
          "the session or password reached the page's storage or URL: %s" % secret_storage)
    browser.shot("spaces-empty")


def add_server(browser):
    """True when the server was added; False when the program has no server
    requests yet."""
    browser.click(lambda: browser.link("Servers", "#nav"), "Servers")
    browser.wait_heading("Servers")
    state = browser.wait(lambda: browser.driver.execute_script("return document.querySelector('main').dataset.state;"),
                         "the servers listed")
    browser.shot("servers")
    if state == "not-built":
        log("SKIP: the program answers the server requests with 'not built'; the Space steps wait for them")
        return False
    if not DAV_URL:
        log("SKIP: no WebDAV server to add (apache2 missing)")
        return False
    browser.fill("input[name=name]", "Apache")
    browser.fill("input[name=url]", DAV_URL)
    browser.fill("input[name=username]", DAV_USER)
    browser.fill("input[name=password]", DAV_PASSWORD)
    browser.click(lambda: browser.button("Test and add"), "Test and add")
    verdict = browser.wait(lambda: (browser.one("#server-verdict").text if "passed" in browser.one("#server-verdict").text
                                    else browser.one("#server-verdict-error").text), "the server test's verdict", 120)
    log("server test: %r" % verdict)
    check("passed" in verdict, "the server test failed: %s" % verdict)
    browser.wait(lambda: any(r.text.startswith("Apache") for r in browser.find("main tr[data-server-id]")), "the server listed")
    browser.shot("servers-added")
    return True


def create_space(browser, name):
    browser.click(lambda: browser.link("Spaces", "#nav"), "Spaces")
    browser.wait_heading("Spaces")
    browser.wait(lambda: any(o.text == "Apache" for o in browser.find("select[name=serverId] option")), "the server choice")
    browser.choose("select[name=serverId]", "Apache")
    browser.fill("input[name=spaceName]", name)
    browser.click(lambda: browser.button("Create"), "Create")

    def active_row():
        for row in browser.find("main tr[data-space-id]"):
            links = row.find_elements(By.CSS_SELECTOR, "a")
            if links and links[0].text == name and row.get_attribute("data-status") == "active":
                return row.get_attribute("data-space-id")
        return None
    return browser.wait(active_row, "the Space %r active in the list" % name, 180)


def upload(browser, path):
    browser.one("#upload-picker").send_keys(path)
    wait_upload(browser, os.path.basename(path), os.path.getsize(path))


def drop(browser, name, text):
    """Drops a file made in the page on the drop zone, as a file dragged
    from the desktop arrives."""
    browser.driver.execute_script("""
        const files = new DataTransfer();
        files.items.add(new File([arguments[1]], arguments[0]));
        document.getElementById('drop-zone').dispatchEvent(
            new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));""", name, text)
    wait_upload(browser, name, len(text.encode()))


def wait_upload(browser, name, size):
    def finished():
        for item in browser.find("main .transfer[data-kind=upload]"):
            if item.find_element(By.CSS_SELECTOR, ".name").text == "Upload: " + name:
                if item.get_attribute("data-state") == "running":
                    return None
                bar = item.find_element(By.CSS_SELECTOR, "progress")
                return (item.get_attribute("data-state"), item.text, bar.get_dom_attribute("value"),
                        bar.get_dom_attribute("max"))
        return None
    state, text, value, top = browser.wait(finished, "the upload of " + name, 120)
    check(state == "done", "the upload of %s ended %s: %s" % (name, state, text))
    # The bar of an empty file ends full, at 1 of 1.
    check(value == top == str(max(size, 1)), "the progress bar of %s ends at %s of %s" % (name, value, top))
    browser.row(name)


def space_steps(browser):
    big = os.path.join(WORK, "big.bin")
    with open(big, "wb") as f:
        f.write(os.urandom(3 * 1024 * 1024))
    xss_path = os.path.join(WORK, XSS_FILE)
    with open(xss_path, "w") as f:
        f.write("a name, not markup\n")

    space_id = create_space(browser, "Reports")
    log("Space Reports is %s" % space_id)
    # The program may refuse that name for the Space's folder; then its
    # refusal (the reason, without the local folder) shows instead.
    browser.fill("input[name=spaceName]", XSS_SPACE)
    browser.click(lambda: browser.button("Create"), "Create")
    shown = browser.wait(lambda: next((e.text for e in browser.find("main tr[data-space-id] a") if XSS_SPACE in e.text),
                                      None) or next((e.text for e in browser.find("main form .form-error")
                                                     if e.text.strip()), None),
                         "the markup Space name or its refusal shown", 120)
    log("the markup Space name shows as text: %r" % shown)
    browser.no_elements_from_names()
    browser.shot("spaces")

    browser.click(lambda: browser.link("Reports", "main"), "Reports")
    browser.wait_heading("Reports")
    check(browser.path() == "/spaces/%s/files" % space_id, "the Space opens at its files, not %s" % browser.path())
    upload(browser, big)
    log("3 MiB uploaded through the file picker")
    # A name with markup follows the rule of every new name: the upload is
    # refused in words. The same name coming from the Space folder (as
    # another member's file arrives on disk) is listed as text.
    browser.one("#upload-picker").send_keys(xss_path)
    refused = browser.wait(lambda: next((item.text for item in browser.find("main .transfer[data-kind=upload]")
                                         if item.get_attribute("data-state") == "failed"
                                         and XSS_FILE in item.text), None), "the refusal of " + XSS_FILE)
    check("Filename is invalid." in refused, "the refusal says %r" % refused)
    folder = space_folder("Reports") if HOME else None
    if folder:
        shutil.copy(xss_path, os.path.join(folder, XSS_FILE))
        browser.wait(lambda: next((r for r in browser.find("main tr[data-name]")
                                   if r.get_attribute("data-name") == XSS_FILE), None), "the row " + XSS_FILE, 120)
    else:
        log("not built: the Space folder of Reports is not known here; the markup name from disk is left out")
    drop(browser, "dropped.txt", "dropped on the page\n")
    browser.no_elements_from_names()
    browser.shot("space-files")

    clear_downloads()
    browser.click(lambda: browser.button("Download big.bin"), "Download big.bin")
    check(sha256(wait_download(browser, "big.bin", 3 * 1024 * 1024)) == sha256(big), "the downloaded bytes differ")
    log("downloaded and compared")

    browser.fill("input[name=folderName]", "docs")
    browser.click(lambda: browser.button("New folder"), "New folder")
    browser.row("docs")
    browser.click(lambda: browser.row("big.bin").find_element(By.CSS_SELECTOR, "button[aria-label='Rename or move big.bin']"),
                  "rename or move")
    browser.fill("input[name=newFilePath]", "/docs/big.bin")
    browser.click(lambda: browser.button("Save"), "Save")
    browser.row("big.bin", present=False)
    browser.click(lambda: browser.link("docs", "main table"), "docs")
    browser.wait(lambda: browser.path() == "/spaces/%s/files/docs" % space_id, "the folder's own address")
    browser.row("big.bin")
    browser.shot("space-folder")

    # A deep link reloads to the same folder; back and forward walk the folders.
    browser.driver.refresh()
    browser.row("big.bin")
    check([a.text for a in browser.find("main .crumbs a")] == ["Reports", "docs"], "the breadcrumbs after a reload")
    browser.driver.back()
    browser.row("docs")
    browser.driver.forward()
    browser.row("big.bin")

    browser.click(lambda: browser.row("big.bin").find_element(By.XPATH, ".//button[text()='Move to trash']"), "move to trash")
    browser.click(lambda: browser.button("Yes"), "Yes")
    browser.row("big.bin", present=False)
    browser.click(lambda: browser.link("Trash", "main"), "Trash")
    browser.row("big.bin")
    browser.shot("space-trash")
    browser.click(lambda: browser.button("Restore big.bin"), "Restore big.bin")
    browser.row("big.bin", present=False)
    browser.click(lambda: browser.link("Files", "main"), "Files")
    browser.click(lambda: browser.link("docs", "main table"), "docs")
    browser.row("big.bin")

    browser.click(lambda: browser.button("Versions of big.bin"), "Versions of big.bin")
    browser.one("main li[data-version-id]", "a version listed")
    clear_downloads()
    browser.click(lambda: browser.one("main li[data-version-id] button"), "a version's download")
    check(sha256(wait_download(browser, "big.bin", 3 * 1024 * 1024)) == sha256(big), "the version's bytes differ")
    browser.shot("space-versions")

    browser.click(lambda: browser.link("Members", "main"), "Members")
    browser.one("main tr[data-address-id]", "a member listed")
    browser.fill("input[name=query]", "bob")
    browser.click(lambda: browser.button("Find"), "Find")
    browser.click(lambda: browser.button("Invite bob"), "Invite bob")
    invited = browser.wait(lambda: browser.one("main form .status").text or browser.one("main form .form-error").text,
                           "the invitation's outcome", 120)
    check(invited == "bob invited.", "inviting bob: %s" % invited)
    browser.shot("space-members")

    # The feed takes a change made by another session without a reload.
    browser.click(lambda: browser.link("Activity", "main"), "Activity")
    browser.wait(lambda: browser.heading().startswith("Activity of"), "the Space's activity")
    browser.driver.execute_script("window.klStillTheSamePage = true;")
    # The feed merges like activities ("added 3 files"), so the change shows
    # as a new text of the feed rather than always as a new entry.
    feed = "return document.querySelector('main .feed').textContent;"
    browser.one("main li[data-activity-id]", "the feed")
    before = browser.driver.execute_script(feed)
    second_session().upload(space_id, "/live.txt", b"from a second session\n")
    browser.wait(lambda: browser.driver.execute_script(feed) != before, "the open feed to take the new file", 90)
    log("the feed took the second session's file: %r" % browser.one("main li[data-activity-id]").text.splitlines()[0])
    check(browser.driver.execute_script("return window.klStillTheSamePage === true;"), "the page was reloaded")
    entries = [li.text for li in browser.find("main li[data-activity-id]")]
    log("the feed: %r" % entries)
    for entry in entries:
        # "alice added 3 file(s)." says its count once, not again as "(3)".
        check(not re.search(r"\b(\d+)\b[^\n]*\.\s*\(\1\)", entry), "the count twice in %r" % entry)
    # Written for the browser's en-US: month first, a 12-hour clock.
    stamps = [t.text for t in browser.find("main li[data-activity-id] time")]
    check(stamps, "the feed shows no times")
    for stamp in stamps:
        check(re.fullmatch(r"\d{1,2}/\d{1,2}/\d{4}, \d{1,2}:\d{2}:\d{2}\s[AP]M", stamp),
              "the time %r is not written as in the US" % stamp)
    browser.shot("space-activity")
    return space_id


def space_folder(name):
    """The local folder of the Space of that name below the program's home."""
    for top, folders, _ in os.walk(HOME):
        folders[:] = [f for f in folders if not f.startswith(".")]
        if os.path.basename(top) == name and top != HOME:
            return top
    return None


def unsynced_details(browser, space_id):
    """Entries of the Space folder that are never synchronised are told as
    an activity; its details name each entry and why, as text."""
    # No file and no Space changes with these entries: the page hears of the
    # activity through the stream's "NewActivity" alone.
    folder = space_folder("Reports") if HOME else None
    if not folder:
        log("not built: the Space folder of Reports is not known here; its unsynchronised entries are left out")
        return
    names = ["back\\slash.txt", "two\nlines.txt", "<img src=x onerror=alert(5)>\\.txt"]
    for name in names:
        with open(os.path.join(folder, name), "w") as f:
            f.write("stays on this disk\n")
    browser.go("/spaces/%s/activity" % space_id)
    browser.wait(lambda: browser.heading().startswith("Activity of"), "the Space's activity")
    wanted = ["/%s is not synchronized." % name.replace("\n", "\\n") for name in names]

    def named():
        # Opens every activity of the kind that is not open yet; the scans
        # may tell the entries in more than one.
        for item in browser.find("main li[data-activity-id]"):
            if "temporary error" not in item.text:
                continue
            for button in item.find_elements(By.CSS_SELECTOR, "button"):
                if button.text == "Details" and button.get_attribute("aria-expanded") == "false":
                    button.click()
        shown = [li.text for li in browser.find("main li[data-activity-id] ul.details li")]
        return shown if all(any(w in line for line in shown) for w in wanted) else None
    shown = browser.wait(named, "the details naming each unsynchronised entry", 120)
    log("the details: %r" % shown)
    for want, reason in zip(wanted, ("backslash", "control character", "backslash")):
        line = next(line for line in shown if want in line)
        check(reason in line, "the reason is missing from %r" % line)
    browser.no_elements_from_names()
    browser.shot("space-activity-details")
    # Closed again, the details go.
    browser.click(lambda: next((b for b in browser.find("main li[data-activity-id] button")
                                if b.text == "Hide details"), None), "Hide details")
    browser.wait(lambda: not any(ul.is_displayed() for ul in browser.find("main li[data-activity-id] ul.details"))
                 or None, "the details closed")
    for name in names:
        os.remove(os.path.join(folder, name))


# Counts the page's event streams, so the run can tell when the page's
# stream is open, lost and back. Installed for the documents loaded after it.
STREAM_WATCH = """
window.klStreams = [];
window.EventSource = class extends window.EventSource {
  constructor(...args) { super(...args); window.klStreams.push(this); }
};"""


def stream_state(browser):
    return browser.driver.execute_script(
        "const s = (window.klStreams || []).at(-1); return s ? s.readyState : -1;")


def offline(browser, down):
    browser.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": down, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})


def settled(session, feed, space_id, what):
    """Waits until every version of the Space is on the server: then the
    program has no more changes of its files to announce."""
    feed.wait_until(lambda: not session.call("getFilesWithUnconfirmedVersionsOrDelayedUploads",
                                             {"spaceId": int(space_id), "filePath": "/"}),
                    "every version of %s on the server" % what, 120)


def lost_stream(browser, space_id):
    """The program closes the stream of a client that falls behind; the page's
    stream comes back by itself, and a file added while it was away shows in
    the open Space without a reload."""
    if os.geteuid() != 0 or not shutil.which("ss"):
        log("the lost stream step is left out: closing the page's connections needs root and ss")
        return
    port = urllib.parse.urlparse(BASE).port
    watch = browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STREAM_WATCH})
    browser.driver.execute_cdp_cmd("Network.enable", {})
    feed = None
    try:
        browser.go("/spaces/%s/files" % space_id)
        browser.wait_heading("Reports")
        browser.row("docs")
        browser.wait(lambda: stream_state(browser) == 1, "the page's event stream to open")
        browser.driver.execute_script("window.klStillTheSamePage = true;")
        # Any later event of the Space would make the page fetch anyway; the
        # stream drops once the program has nothing left to say about it.
        other = second_session()
        feed = other.events()
        settled(other, feed, space_id, "the earlier files")
        feed.close()
        feed = None
        # The stream stays away until the file is in: the browser tries to
        # come back every few seconds, as through a network that is down.
        offline(browser, True)
        killed = subprocess.run(["ss", "-K", "dst", "127.0.0.1", "dport", "=", ":%d" % port],
                                capture_output=True, text=True, timeout=WAIT)
        check(killed.returncode == 0, "ss -K failed: %s" % killed.stderr.strip())
        # A kernel built without socket destruction lets ss end well and close
        # nothing: then this machine cannot drop the stream, which proves nothing
        # of the page.
        try:
            browser.wait(lambda: stream_state(browser) != 1, "the page's event stream to drop", timeout=15)
        except Failure:
            log("the lost stream step is left out: ss -K closed no connection on this kernel")
            return
        # ss closed every connection to the program, so this feed comes after.
        feed = other.events()
        other.upload(space_id, "/while-away.txt", b"added while the page's stream was down\n")
        feed.wait_for(lambda e: e.get("name") == "while-away.txt" and e.get("synced") is True,
                      "while-away.txt synced")
        settled(other, feed, space_id, "while-away.txt")
        browser.row("while-away.txt", present=False)
        offline(browser, False)
        browser.wait(lambda: stream_state(browser) == 1, "the page's event stream to come back")
        browser.row("while-away.txt")
        check(browser.driver.execute_script("return window.klStillTheSamePage === true;"), "the page was reloaded")
        # A listing that failed while the network was down said so; the good
        # listing after it takes that back.
        browser.wait(lambda: not any(e.text for e in browser.find("main .form-error")),
                     "the failed listing's message to go once the listing came")
        log("the file added while the stream was down shows after it came back")
        browser.shot("space-stream-back")
    finally:
        if feed:
            feed.close()
        offline(browser, False)
        browser.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": watch["identifier"]})


def other_views(browser):
    for nav, heading, shot in (("Invitations", "Invitations", "invitations"),
                               ("Activity", "Activity of all Spaces", "activity"),
                               ("Transfers", "Transfers", "transfers")):
        browser.click(lambda: browser.link(nav, "#nav"), nav)
        browser.wait_heading(heading)
        browser.shot(shot)


def languages(browser):
    browser.choose("#language", "Deutsch")
    browser.wait_heading("Übertragungen")
    check(browser.driver.execute_script("return document.documentElement.lang") == "de", "the page's language")
    browser.shot("transfers-german")
    browser.choose("#language", "English")
    browser.wait_heading("Transfers")


def narrow(browser, space_id):
    browser.driver.set_window_size(360, 780)
    for path, heading in (("/spaces", "Spaces"),) + ((("/spaces/%s/files" % space_id, "Reports"),) if space_id else ()):
        browser.go(path)
        browser.wait_heading(heading)
        if space_id and "files" in path:
            browser.row("docs")
        wide = browser.driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth;")
        check(wide <= 0, "at 360 px the page is %d px too wide" % wide)
        browser.shot("narrow-" + heading.lower())
    browser.driver.set_window_size(1280, 900)


def logout_and_lost_session(browser, space_id):
    protected = "/spaces/%s/files" % space_id if space_id else "/spaces"
    browser.go("/transfers")
    browser.wait_heading("Transfers")
    browser.one("#logout").click()
    browser.wait_heading("Log in")
    browser.go(protected)
    browser.wait_heading("Log in")
    check(not browser.find("main table"), "the Space view showed without a login")
    browser.shot("logged-out")

    browser.fill("input[name=username]", USER)
    browser.fill("input[name=password]", PASSWORD + Keys.ENTER)
    browser.wait(lambda: browser.path() == protected, "the view asked for before the login")

    # Without the cookie every view falls back to the login, and stays there.
    browser.driver.delete_cookie("SessionID")
    for path in ("/spaces", "/invitations", "/activity", "/servers", "/transfers", protected):
        browser.go(path)
        browser.wait_heading("Log in")
    count = "return performance.getEntriesByType('resource').length;"
    before = browser.driver.execute_script(count)
    time.sleep(1.5)  # an observation window, not a wait for something
    after = browser.driver.execute_script(count)
    check(after == before, "requests went on without a session: %d then %d" % (before, after))
    browser.shot("session-lost")


def logout_of_the_account(browser):
    """"Log out of the account" asks again in the page; yes logs the account
    out of the program, which then ends, and the page says so in words (the
    way the refusal of another account's login names)."""
    browser.go("/spaces")
    browser.wait_heading("Log in")
    browser.fill("input[name=username]", USER)
    browser.fill("input[name=password]", PASSWORD + Keys.ENTER)
    browser.wait_heading("Spaces")
    browser.click(lambda: browser.button("Log out of the account", scope="header"), "Log out of the account")
    question = browser.wait(lambda: "".join(e.text for e in browser.find("#logoutAccount [data-asking] > span")),
                            "the question of the account's log-out")
    check(question.startswith("Log the account out of this program?"), "the question is %r" % question)
    browser.shot("logout-account-question")
    browser.click(lambda: browser.button("Yes", scope="header"), "Yes")
    said = browser.wait(lambda: "".join(e.text for e in browser.find("main [role=status]")),
                        "the words after the account's log-out")
    check(said.startswith("The account is logged out and the program ends."), "the page says %r" % said)
    check(not browser.one("#logout").is_displayed(), "the session's log-out is still offered")
    browser.shot("logged-out-of-the-account")
    log("the account logged out of the program from the page: %r" % said)


def main():
    os.makedirs(SHOTS, exist_ok=True)
    for old in os.listdir(SHOTS):
        if old.endswith(".png"):
            os.remove(os.path.join(SHOTS, old))
    clear_downloads()
    browser = Browser()
    try:
        first_paint(browser)
        keyboard_login(browser)
        space_id = space_steps(browser) if add_server(browser) else None
        if space_id:
            unsynced_details(browser, space_id)
            lost_stream(browser, space_id)
        other_views(browser)
        languages(browser)
        narrow(browser, space_id)
        logout_and_lost_session(browser, space_id)
        # Last: the program ends with it.
        logout_of_the_account(browser)
        browser.no_dialog()
        browser.no_script_errors()
    except Exception as error:  # noqa: BLE001 - every fault is reported the same way
        try:
            browser.driver.save_screenshot(os.path.join(SHOTS, "failure.png"))
            log("at %s, heading %r" % (browser.driver.current_url, browser.heading()))
            for entry in browser.driver.get_log("browser"):
                log("browser: %s %s" % (entry.get("level"), entry.get("message")))
        except Exception:  # noqa: BLE001
            pass
        where = [line for line in traceback.format_exc().splitlines() if "webgui_in_browser.py" in line]
        log("FAILED: %s: %s (%s)" % (type(error).__name__, str(error).splitlines()[0] if str(error) else "",
                                     "; ".join(w.strip() for w in where)))
        return 1
    finally:
        browser.quit()
    log("passed; screenshots in %s" % SHOTS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
