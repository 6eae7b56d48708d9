"""The docs site as a reader meets it: built by scripts/docs.sh, served on a
loopback port and opened in headless Chromium (Debian's chromium and
chromium-driver, which scripts/setup.sh installs). Every page loads without a
console error, every internal link and anchor leads somewhere, the search
finds the API, and screenshots of the home page and the API page are written
to docs/_build/html/_screenshots/ for a person to look at."""

import functools
import http.server
import subprocess
import threading
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

import pytest

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
HTML = ROOT / "docs" / "_build" / "html"
CHROMIUM = Path("/usr/bin/chromium")
CHROMEDRIVER = Path("/usr/bin/chromedriver")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def site():
    """The base URL of the freshly built site, served on 127.0.0.1."""
    subprocess.run(["bash", str(ROOT / "scripts" / "docs.sh")], check=True, timeout=900)
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(HTML)))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}/"
    server.shutdown()
    server.server_close()


@pytest.fixture(scope="module")
def browser():
    for path in (CHROMIUM, CHROMEDRIVER):
        if not path.exists():
            pytest.fail(f"{path} is missing: run scripts/setup.sh, which installs it")
    options = webdriver.ChromeOptions()
    options.binary_location = str(CHROMIUM)
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1280,1000"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(options=options,
                              service=webdriver.ChromeService(executable_path=str(CHROMEDRIVER)))
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()


def pages():
    return sorted(p.relative_to(HTML).as_posix() for p in HTML.rglob("*.html")
                  if not p.relative_to(HTML).parts[0].startswith("_"))


def open_page(browser, url):
    browser.get(url)
    WebDriverWait(browser, 30).until(
        lambda d: d.execute_script("return document.readyState") == "complete")


@pytest.fixture(scope="module")
def crawl(site, browser):
    """Each page's console errors, element ids and link targets."""
    seen = {}
    for page in pages():
        open_page(browser, site + page)
        errors = [entry["message"] for entry in browser.get_log("browser")
                  if entry["level"] == "SEVERE"]
        ids = set(browser.execute_script(
            "return Array.from(document.querySelectorAll('[id], a[name]'),"
            " e => e.id || e.getAttribute('name'))"))
        links = browser.execute_script(
            "return Array.from(document.querySelectorAll('a[href]'), a => a.href)")
        seen[page] = {"errors": errors, "ids": ids, "links": links}
    return seen


def test_every_page_loads_without_console_errors(crawl):
    assert "index.html" in crawl and "api.html" in crawl
    errors = {page: found["errors"] for page, found in crawl.items() if found["errors"]}
    assert not errors


def test_internal_links_and_anchors_resolve(site, crawl):
    broken, anchors = [], 0
    for page, found in crawl.items():
        for link in found["links"]:
            if not link.startswith(site):
                continue
            anchors += "#" in link
            target, _, anchor = link[len(site):].partition("#")
            target = urllib.parse.unquote(target.split("?")[0]) or "index.html"
            if target.endswith("/"):
                target += "index.html"
            if target in crawl:
                if anchor and urllib.parse.unquote(anchor) not in crawl[target]["ids"]:
                    broken.append(f"{page}: {link} (no such anchor)")
            else:
                try:
                    urllib.request.urlopen(site + target, timeout=10).close()
                except urllib.error.URLError as error:
                    broken.append(f"{page}: {link} ({error})")
    assert not broken, "\n".join(broken)
    assert anchors, "no internal link with an anchor was found: the pages were not read"


def test_screenshots(site, browser):
    """Taken before any search, which would leave its matches highlighted."""
    folder = HTML / "_screenshots"
    folder.mkdir(exist_ok=True)
    for page, shot in [("index.html", "home.png"), ("api.html", "api.png")]:
        open_page(browser, site + page)
        path = folder / shot
        path.unlink(missing_ok=True)
        assert browser.save_screenshot(str(path))
        # A PNG of a real page, not an empty canvas: a blank 1280x1000 one is far smaller.
        assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and path.stat().st_size > 20_000


@pytest.mark.parametrize("term", ["parse_array", "OffsetDateTime"])
def test_search_finds_the_api(site, browser, term):
    open_page(browser, f"{site}search.html?q={term}")
    results = WebDriverWait(browser, 30).until(
        lambda d: d.find_elements(By.CSS_SELECTOR, "#search-results ul.search li a"))
    hrefs = [a.get_attribute("href") for a in results]
    assert any("api.html" in href for href in hrefs), hrefs
