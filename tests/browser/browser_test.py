#!/usr/bin/env python3
"""Tallyweave as a visitor sees it: headless Chromium fills in the form and reads the report.

The test starts the same private Apache as tests/e2e/apache_test.py, sends it the same
scripted traffic, and then drives Debian's Chromium through chromedriver (Selenium from
python3-selenium): it opens the Report Request Form, checks that it fits a phone screen,
fills it in, submits it, and checks the report page as rendered: the summary box's
request count, a table under every enabled section, every image loaded, no console
errors. Screenshots of the form and the report go to the artifacts folder.

Run by ctest; fails (never skips) when Apache, Chromium or chromedriver is missing.
"""

import argparse
import datetime
import os
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import apache_test  # noqa: E402  (the scripted traffic and the account)
from apache_site import ApacheSite, SetupError  # noqa: E402

ARGS = None
SITE = None
DRIVER = None
SENT = []

SECTIONS = ["urls", "referrers", "search", "browsers", "badurls", "badreferrers", "domains",
            "networks", "daily", "weekly", "hourly"]
# The sections after the eleven: their check boxes and their anchors.
TRAFFIC_SECTIONS = {"statuscodes": "status", "visitors": "visitors", "bandwidth": "bandwidth",
                    "methods": "methods"}


def start_browser(javascript=True, downloads=None):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        raise SetupError(f"Selenium is missing ({e}): install python3-selenium (tools/test does)")
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not chromium or not os.path.exists(driver_path):
        raise SetupError("chromium or chromedriver is missing: install the Debian packages "
                         "chromium and chromium-driver (tools/test does)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    options.add_argument("--headless=new")
    options.add_argument("--disable-gpu")
    options.add_argument("--disable-dev-shm-usage")
    options.add_argument("--window-size=1280,900")
    options.add_argument("--hide-scrollbars")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox cannot run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    prefs = {}
    if not javascript:
        prefs["profile.managed_default_content_settings.javascript"] = 2
    if downloads:
        prefs.update({"download.default_directory": downloads, "download.prompt_for_download": False,
                      "download.directory_upgrade": True})
    if prefs:
        options.add_experimental_option("prefs", prefs)
    driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    driver.set_page_load_timeout(60)
    return driver


def setUpModule():
    global SITE, DRIVER
    os.makedirs(ARGS.artifacts, exist_ok=True)
    try:
        SITE = ApacheSite(ARGS, apache_test.SITE_FILES)
        SITE.write_tallyweave_conf(
            "TallyweavePath=/tallyweave\n"
            f"user=site;password=s3cret-Pw;logs={SITE.site_log};url=http://www.tallyweave.test;"
            "title=Browser test\n")
        SITE.start()
        SENT.extend(apache_test.send_traffic(SITE))
        DRIVER = start_browser()
    except SetupError:
        tearDownModule()
        raise


def tearDownModule():
    if DRIVER is not None:
        DRIVER.quit()
    if SITE is not None:
        SITE.print_error_log()
        SITE.cleanup()


def console_errors():
    return [e for e in DRIVER.get_log("browser") if e.get("level") == "SEVERE"]


def images_state():
    return DRIVER.execute_script(
        "return Array.from(document.images).map(i => [i.getAttribute('src'), i.complete, i.naturalWidth]);")


def wait_for_report(driver):
    """Waits until the report has replaced the submitted form and has loaded whole.

    The test is one script run in the page, so no element of the form is held across
    the navigation (it goes stale when the report arrives, and the report may arrive
    between two commands), and it waits for the whole page and its images, which
    arrive after the summary box.
    """
    from selenium.common.exceptions import JavascriptException, StaleElementReferenceException
    from selenium.webdriver.support.ui import WebDriverWait
    WebDriverWait(driver, 60, ignored_exceptions=[StaleElementReferenceException,
                                                  JavascriptException]).until(
        lambda d: d.execute_script(
            "return document.readyState === 'complete' && document.body !== null"
            " && document.body.innerText.includes('HTTP Requests:');"))


def resize(width, height):
    """Sets the window size and returns once the page is laid out at the new width."""
    from selenium.webdriver.support.ui import WebDriverWait
    DRIVER.set_window_size(width, height)
    WebDriverWait(DRIVER, 30).until(
        lambda d: d.execute_script("return window.innerWidth;") == width)
    # Two animation frames: the layout and paint of the new size are done.
    DRIVER.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done()));")


def full_page_screenshot(path, width):
    height = DRIVER.execute_script("return document.documentElement.scrollHeight;")
    resize(width, min(max(height, 600), 12000))
    DRIVER.save_screenshot(path)


class FormAndReport(unittest.TestCase):
    def test_form_on_a_phone(self):
        from selenium.webdriver.common.by import By
        DRIVER.set_window_size(390, 844)
        DRIVER.get(SITE.url("/tallyweave/"))
        self.assertEqual(DRIVER.title, "Tallyweave: Report Request Form")
        width = DRIVER.execute_script("return [document.documentElement.scrollWidth, window.innerWidth];")
        self.assertLessEqual(width[0], width[1], "the form scrolls sideways on a phone")
        submit = DRIVER.find_element(By.CSS_SELECTOR, "button[type=submit]")
        self.assertTrue(submit.is_displayed())
        self.assertGreaterEqual(submit.size["height"], 30)
        full_page_screenshot(os.path.join(ARGS.artifacts, "form-phone.png"), 390)
        self.assertEqual(console_errors(), [])

    def test_fill_in_submit_and_read_the_report(self):
        from selenium.webdriver.common.by import By
        DRIVER.set_window_size(1280, 900)
        DRIVER.get(SITE.url("/tallyweave/"))
        self.assertEqual(console_errors(), [])
        for src, complete, width in images_state():
            self.assertTrue(complete and width > 0, f"form image {src} did not load")
        # The small script filled in this year.
        year = str(datetime.date.today().year)
        self.assertEqual(DRIVER.find_element(By.ID, "sy").get_attribute("value"), year)

        self.fill_in_account_and_dates(DRIVER)
        # Every section on (some are off by default).
        for name in ("requests", "referrers", "search", "browsers", "badurls", "badreferrers", "domains",
                     "domaintypes", "dailytotals", "hitsperdayofweek", "hitsperhour"):
            box = DRIVER.find_element(By.ID, name)
            if not box.is_selected():
                box.click()
        DRIVER.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        wait_for_report(DRIVER)

        self.assertEqual(DRIVER.title, "Browser test")
        cells = DRIVER.find_elements(By.XPATH, "//td[b='HTTP Requests:']/following-sibling::td[1]")
        self.assertEqual(len(cells), 1)
        self.assertEqual(cells[0].text.replace(",", ""), str(len(SENT)))
        for name in SECTIONS:
            with self.subTest(section=name):
                tables = DRIVER.find_elements(By.XPATH, f"//a[@name='{name}']/following::table[1]")
                self.assertEqual(len(tables), 1, f"no table after the {name} anchor")
                self.assertTrue(tables[0].is_displayed())
                rows = tables[0].find_elements(By.TAG_NAME, "tr")
                self.assertGreaterEqual(len(rows), 4, f"{name}: too few rows")
                self.assertNotIn("No items found", tables[0].text)
        self.assertIn("blue widgets", DRIVER.find_element(By.TAG_NAME, "body").text)
        # Logo and chart bars: all loaded.
        state = images_state()
        srcs = {s for s, _c, _w in state}
        self.assertIn("/tallyweave/tw14-reg.gif", srcs)
        self.assertTrue(srcs & {"/tallyweave/red2x5.gif", "/tallyweave/blue2x5.gif"})
        for src, complete, width in state:
            self.assertTrue(complete and width > 0, f"report image {src} did not load")
        self.assertEqual(console_errors(), [])
        full_page_screenshot(os.path.join(ARGS.artifacts, "report.png"), 1280)
        print(f"screenshot: {os.path.join(ARGS.artifacts, 'report.png')}")

        # The same page on a phone: nothing may make the page scroll sideways
        # (a chart may scroll inside its own box), and the summary box is
        # whole on the screen.
        resize(390, 844)
        width = DRIVER.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth];")
        self.assertLessEqual(width[0], width[1], "the report scrolls sideways on a phone")
        wide = DRIVER.execute_script(
            "const w = window.innerWidth;"
            "return Array.from(document.querySelectorAll('table, td, img'))"
            ".filter(e => !e.closest('table:has(img[height=\"5\"])')"
            "  && e.getBoundingClientRect().right > w + 0.5)"
            ".map(e => e.tagName + ' ' + Math.round(e.getBoundingClientRect().right));")
        self.assertEqual(wide, [], "parts of the report reach past a phone's screen")
        requests = DRIVER.find_element(By.XPATH, "//td[b='HTTP Requests:']")
        self.assertLessEqual(requests.rect["x"] + requests.rect["width"], width[1])
        full_page_screenshot(os.path.join(ARGS.artifacts, "report-phone.png"), 390)
        print(f"screenshot: {os.path.join(ARGS.artifacts, 'report-phone.png')}")

    def fill_in_account_and_dates(self, driver):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        start, end = apache_test.report_dates()
        driver.find_element(By.ID, "username").send_keys("site")
        driver.find_element(By.ID, "password").send_keys("s3cret-Pw")
        for prefix, day in (("s", start), ("e", end)):
            Select(driver.find_element(By.ID, prefix + "m")).select_by_value(f"{day.month:02d}")
            Select(driver.find_element(By.ID, prefix + "d")).select_by_value(f"{day.day:02d}")
            box = driver.find_element(By.ID, prefix + "y")
            box.clear()
            box.send_keys(str(day.year))

    def test_traffic_sections_from_the_form(self):
        from selenium.webdriver.common.by import By
        DRIVER.set_window_size(1280, 900)
        DRIVER.get(SITE.url("/tallyweave/"))
        self.fill_in_account_and_dates(DRIVER)
        for name in list(TRAFFIC_SECTIONS) + ["robots", "excluderobots"]:
            box = DRIVER.find_element(By.ID, name)
            self.assertFalse(box.is_selected(), f"{name} is on by default")
            box.click()
        DRIVER.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        wait_for_report(DRIVER)
        for name, anchor in TRAFFIC_SECTIONS.items():
            with self.subTest(section=anchor):
                tables = DRIVER.find_elements(By.XPATH, f"//a[@name='{anchor}']/following::table[1]")
                self.assertEqual(len(tables), 1, f"no table after the {anchor} anchor")
                self.assertTrue(tables[0].is_displayed())
                self.assertNotIn("No items found", tables[0].text)
                links = DRIVER.find_elements(By.XPATH, f"//a[@href='#{anchor}']")
                self.assertGreaterEqual(len(links), 1, f"no jump-bar entry for {anchor}")
        status = DRIVER.find_element(By.XPATH, "//a[@name='status']/following::table[1]").text
        self.assertIn("2xx Success", status)
        self.assertIn("200 OK", status)
        methods = DRIVER.find_element(By.XPATH, "//a[@name='methods']/following::table[1]").text
        self.assertIn("GET", methods)
        # Robots are told apart by the browser-family patterns.
        robots = DRIVER.find_element(By.XPATH, "//a[@name='robots']/following::table[1]").text
        self.assertNotIn("Robots cannot be told apart", robots)
        self.assertEqual(console_errors(), [])
        full_page_screenshot(os.path.join(ARGS.artifacts, "report-traffic.png"), 1280)

    def test_json_and_csv_downloads_from_the_form(self):
        import csv
        import json
        from selenium.webdriver.common.by import By
        downloads = os.path.join(ARGS.artifacts, "downloads")
        shutil.rmtree(downloads, ignore_errors=True)
        os.makedirs(downloads)
        browser = start_browser(downloads=downloads)
        try:
            browser.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": downloads})
            for output, name in (("json", "tallyweave-report.json"), ("csv", "tallyweave-report.csv")):
                with self.subTest(output=output):
                    browser.get(SITE.url("/tallyweave/"))
                    self.fill_in_account_and_dates(browser)
                    browser.find_element(By.ID, "statuscodes").click()
                    browser.find_element(By.ID, "output_" + output).click()
                    browser.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
                    path = os.path.join(downloads, name)
                    deadline = time.time() + 60
                    while not os.path.exists(path) and time.time() < deadline:
                        time.sleep(0.2)
                    self.assertTrue(os.path.exists(path), f"{name} was not downloaded")
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                    if output == "json":
                        report = json.loads(text)
                        self.assertEqual(report["schema"], "tallyweave-report")
                        self.assertEqual(report["summary"]["http_requests"], len(SENT))
                        self.assertIn("status", [s["id"] for s in report["sections"]])
                    else:
                        rows = list(csv.reader(text.splitlines()))
                        self.assertEqual(rows[0], ["report", "summary", "name", "value"])
                        self.assertIn(["report", "summary", "http_requests", str(len(SENT))], rows)
                        self.assertTrue(any(r[:2] == ["status", "rows"] for r in rows))
        finally:
            browser.quit()

    def test_form_works_without_script(self):
        from selenium.webdriver.common.by import By
        plain = start_browser(javascript=False)
        try:
            plain.get(SITE.url("/tallyweave/"))
            year = plain.find_element(By.ID, "sy")
            self.assertEqual(year.get_attribute("value"), "")  # no script filled it in
            self.assertIsNotNone(year.get_attribute("required"))
            start, end = apache_test.report_dates()
            plain.find_element(By.ID, "username").send_keys("site")
            plain.find_element(By.ID, "password").send_keys("s3cret-Pw")
            # The static defaults run from 1 January to 31 December; only the years are typed.
            plain.find_element(By.ID, "sy").send_keys(str(start.year))
            plain.find_element(By.ID, "ey").send_keys(str(end.year))
            plain.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
            wait_for_report(plain)
            cells = plain.find_elements(By.XPATH, "//td[b='HTTP Requests:']/following-sibling::td[1]")
            self.assertEqual([c.text.replace(",", "") for c in cells], [str(len(SENT))])
        finally:
            plain.quit()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cgi-dir", default="lib/tallyweave/cgi-bin")
    parser.add_argument("--www-dir", default="share/tallyweave/www")
    parser.add_argument("--cgi-url", default="/cgi-bin/tallyweave")
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    if result.skipped or not result.wasSuccessful() or result.testsRun == 0:
        sys.exit(1)


if __name__ == "__main__":
    main()
