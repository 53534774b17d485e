"""alice shares a Space with bob as a person would: on A through the pages
of its web GUI in headless Chromium (log in, add the WebDAV server, create
the Space, invite bob, upload by the file picker), while B (bob) is driven
through its HTTP API by the same functions as two_programs_over_api.py.
B receives the files: their bytes are equal by SHA-256 in B's folder and in
B's download to the files the page uploaded.

The browser is the one of webgui_in_browser.py (its Browser class and its
steps for the server and the Space), so that both scripts use the pages
alike. A screenshot of A's page is saved after each step.
Exit status: 0 passed, 1 failed, 77 skipped (no Chromium or Selenium).

Environment (set by WebGuiShare_test.cpp):
  KL_A_URL, KL_B_URL            http://127.0.0.1:<port> of each program
  KL_A_USER, KL_B_USER, KL_PASSWORD
  KL_B_SPACES                   the folder for B's Space folders
  KL_SERVER_URL, KL_SERVER_USER, KL_SERVER_PASSWORD   the WebDAV server
  KL_SHOTS                      the screenshot folder
  KL_WORK                       a folder for the files the page uploads"""
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = os.environ
# The page's script takes its addresses from the environment when it is
# loaded.
for page_name, name in (("URL", "KL_A_URL"), ("USER", "KL_A_USER"), ("PASSWORD", "KL_PASSWORD"),
                        ("DAV_URL", "KL_SERVER_URL"), ("DAV_USER", "KL_SERVER_USER"),
                        ("DAV_PASSWORD", "KL_SERVER_PASSWORD"), ("SHOTS", "KL_SHOTS"), ("WORK", "KL_WORK")):
    ENV["KL_WEBGUI_" + page_name] = ENV[name]
# Under the C locale the browser's driver cannot find a picked file whose
# name is outside ASCII; the browser and its driver inherit this one.
ENV["LC_ALL"] = "C.UTF-8"
sys.path[:0] = [HERE, os.path.join(HERE, "..", "webgui")]
import two_programs_over_api as api  # noqa: E402
import webgui_in_browser as page  # noqa: E402  (exits with 77 when Chromium or Selenium is missing)
from kl_api import check  # noqa: E402

By = page.By
log = api.log


def log_in(browser, b):
    b.api.login(b.user, ENV["KL_PASSWORD"])
    b.sse = b.api.events()
    b.socket = b.api.websocket()
    browser.go("/")
    browser.wait_heading("Log in")
    browser.fill("input[name=username]", page.USER)
    browser.fill("input[name=password]", page.PASSWORD + page.Keys.ENTER)
    browser.wait_heading("Spaces")
    browser.shot("logged-in")
    log("step 1: alice logged in on A's page, bob on B's API; B's event feeds are open")


def add_server_and_create(browser):
    check(page.add_server(browser), "the page could not add the server")
    space_id = page.create_space(browser, api.SPACE)
    browser.shot("space-created")
    log("step 2: the page added the server after its test and created Space %s (%s)" % (api.SPACE, space_id))
    return space_id


def members_page_lists(browser, count):
    """The active members in the Members view of A's page, read until there
    are `count`: the view redraws on the Space's changes."""
    def listed():
        rows = browser.find("main tr[data-address-id]")
        active = [r for r in rows if r.get_attribute("data-status") == "active"]
        return len(rows) == count and len(active) == count
    browser.wait(listed, "%d active members in A's Members view" % count, api.SYNC_WAIT)


def invite(browser, b, space_id):
    browser.click(lambda: browser.link("Members", "main"), "Members")
    browser.wait(lambda: browser.heading().startswith("Members of"), "the Space's members")
    members_page_lists(browser, 1)
    mark = b.socket.mark()
    browser.fill("input[name=query]", b.user)
    browser.click(lambda: browser.button("Find"), "Find")
    browser.click(lambda: browser.button("Invite " + b.user), "Invite " + b.user)
    invited = browser.wait(lambda: browser.one("main form .status").text or browser.one("main form .form-error").text,
                           "the invitation's outcome", 120)
    check(invited == "%s invited." % b.user, "inviting %s: %s" % (b.user, invited))
    browser.shot("invited")

    api.join_invitation(page.USER, b, mark)
    api.wait_two_active_members(b)
    members_page_lists(browser, 2)
    browser.shot("members")
    # The Space list counts both as well.
    browser.click(lambda: browser.link("Spaces", "#nav"), "Spaces")
    browser.wait(lambda: [r.find_element(By.CSS_SELECTOR, "td.num.wide").text
                          for r in browser.find("main tr[data-space-id]")
                          if r.get_attribute("data-space-id") == str(space_id)] == ["2"],
                 "two members of %s in A's Space list" % api.SPACE)
    browser.shot("spaces-two-members")
    log("step 3: the page invited bob; B's WebSocket announced it; B joined; A's page and B's API list %s "
        "with two active members" % api.SPACE)


def upload(browser, b, space_id):
    contents = {name: data if data is not None else os.urandom(5 * 1024 * 1024) for name, data in api.FILES}
    picked = os.path.join(page.WORK, "picked")
    os.makedirs(picked, exist_ok=True)
    for name, data in contents.items():
        with open(os.path.join(picked, name), "wb") as f:
            f.write(data)

    browser.click(lambda: browser.link(api.SPACE, "main"), api.SPACE)
    browser.wait_heading(api.SPACE)
    check(browser.path() == "/spaces/%s/files" % space_id, "the Space opens at %s" % browser.path())
    mark = b.sse.mark()
    for name in contents:
        page.upload(browser, os.path.join(picked, name))
    browser.driver.execute_script("document.querySelector('main .listing').scrollIntoView();")
    browser.shot("uploaded")
    log("A's page uploaded %s through the file picker" % ", ".join("%s (%d bytes)" % (n, len(d)) for n, d in contents.items()))

    api.receive(b, contents, mark)
    log("step 4: B's stream announced the three files (0 bytes, 5 MiB, non-ASCII name); "
        "SHA-256 equal to the picked files in B's folder and B's download")


def main():
    os.makedirs(page.SHOTS, exist_ok=True)
    for old in os.listdir(page.SHOTS):
        if old.endswith(".png"):
            os.remove(os.path.join(page.SHOTS, old))
    b = api.Side("B", ENV["KL_B_URL"], ENV["KL_B_USER"], ENV["KL_B_SPACES"])
    browser = page.Browser()
    try:
        log_in(browser, b)
        space_id = add_server_and_create(browser)
        invite(browser, b, space_id)
        upload(browser, b, space_id)
        browser.no_dialog()
        browser.no_script_errors()
    except Exception as error:  # noqa: BLE001 - every fault is reported the same way
        try:
            browser.driver.save_screenshot(os.path.join(page.SHOTS, "failure.png"))
            log("at %s, heading %r" % (browser.driver.current_url, browser.heading()))
            for entry in browser.driver.get_log("browser"):
                log("browser: %s %s" % (entry.get("level"), entry.get("message")))
        except Exception:  # noqa: BLE001
            pass
        where = [line.strip() for line in traceback.format_exc().splitlines()
                 if any(script in line for script in ("webgui_share.py", "webgui_in_browser.py", "two_programs_over_api.py"))]
        log("FAILED: %s: %s (%s)" % (type(error).__name__, str(error).splitlines()[0] if str(error) else "", "; ".join(where)))
        return 1
    finally:
        browser.quit()
        b.close()
    log("passed; screenshots in %s" % page.SHOTS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
