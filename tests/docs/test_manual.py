"""The built manual (LOAMCALC_MANUAL, build/docs/html) as a reader meets it:
served on the loopback address and opened in Debian's Chromium, headless, its
index and the first page of each door render their heading with nothing said
in the browser's console, and its search finds what users look for on the
page that explains it."""

import os
import pathlib
import sys
import time

import pytest
from selenium.webdriver.common.by import By

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "web" / "tests"))
import browser  # noqa: E402 (the page's tests' server and Chromium)

MANUAL = pathlib.Path(os.environ.get("LOAMCALC_MANUAL", ROOT / "build/docs/html"))

# The index and a page of each door, with the heading it opens with.
PAGES = {
    "index.html": "loamcalc",
    "getting-started.html": "Getting started",
    "calculator/index.html": "The calculator",
    "model.html": "The model",
    "python/index.html": "Python",
    "python/api.html": "API",
    "maps/index.html": "map",
    "cropmodels/index.html": "rop",
    "r/index.html": "R",
    "cpp.html": "The C++ library",
    "performance.html": "Performance",
    "developing.html": "Hacking on loamcalc",
}

# A word, and the page among the search's results that explains it.
SEARCHES = {"SoilGrids": "maps/", "DSSAT": "cropmodels/"}


@pytest.fixture(scope="module")
def site():
    yield from browser.served(MANUAL, "index.html", "manual (scripts/docs)")


@pytest.fixture(scope="module")
def chromium(tmp_path_factory):
    driver = browser.chromium(tmp_path_factory.mktemp("downloads"))
    yield driver
    driver.quit()


def loaded(driver, url):
    driver.get_log("browser")  # what an earlier page said is not this one's
    driver.get(url)
    deadline = time.monotonic() + 30
    while driver.execute_script("return document.readyState") != "complete":
        assert time.monotonic() < deadline, f"{url} did not finish loading"
        time.sleep(0.05)


@pytest.mark.parametrize("path", sorted(PAGES))
def test_a_page_renders_with_nothing_in_the_console(chromium, site, path):
    loaded(chromium, site + path)
    heading = chromium.find_element(By.CSS_SELECTOR, "article h1").text
    assert PAGES[path] in heading
    assert chromium.find_elements(By.CSS_SELECTOR, "article p"), "the page shows no text"
    assert not chromium.find_elements(By.CSS_SELECTOR, ".system-message, .problematic")
    assert browser.console_problems(chromium) == []


@pytest.mark.parametrize("word", sorted(SEARCHES))
def test_the_search_finds_a_word_on_its_door(chromium, site, word):
    loaded(chromium, f"{site}search.html?q={word}")
    deadline = time.monotonic() + 30
    while not chromium.find_elements(By.CSS_SELECTOR, "#search-results ul.search li a"):
        assert time.monotonic() < deadline, f"the search for {word} found nothing"
        time.sleep(0.1)
    time.sleep(0.5)  # the results come one by one
    found = [link.get_attribute("href") for link in
             chromium.find_elements(By.CSS_SELECTOR, "#search-results ul.search li a")]
    assert any(site + SEARCHES[word] in href for href in found), found
    assert browser.console_problems(chromium) == []
