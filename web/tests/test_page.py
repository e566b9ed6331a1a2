"""The page in headless Chromium against the console program: what a user
types, a batch file chosen, downloaded and malformed, the page's module on
random samples, the keyboard and the labels, and screenshots at a desktop's
and a phone's width."""
import base64
import random
import re
import subprocess
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from conftest import console_batch

INPUTS = ("sand", "clay", "bd", "cf", "oc")
RESULT_LINE = re.compile(r"DUL = (.{5}) LL = (.{5}) PESW = (.{5}) m3/m3 Ksat = (.{5}) cm/d")
RETRY_LINE = re.compile(r"^ (.*), try again", re.MULTILINE)
DUL_LINE = re.compile(r"^ (DUL cannot be .{5})", re.MULTILINE)


def console_interactive(console, values):
    """What the console prints for one sample typed at it: (its four fields or
    None, its reject or "DUL cannot be" line or "")."""
    typed = f"y\n{values}\n40 20 1.4 5 1\nn\n"  # a rejected sample is asked for again
    out = subprocess.run([str(console)], input=typed.encode(), capture_output=True, timeout=30).stdout.decode()
    rejected = RETRY_LINE.search(out)
    if rejected:
        return None, rejected.group(1)
    dul = DUL_LINE.search(out)
    return RESULT_LINE.search(out).groups(), dul.group(1) if dul else ""


def type_sample(page, texts):
    for name, text in zip(INPUTS, texts):
        field = page.find_element(By.ID, name)
        field.send_keys(Keys.CONTROL, "a", Keys.BACKSPACE)
        field.send_keys(text)


def shown(page, element_id):
    return page.find_element(By.ID, element_id).get_property("textContent")


def wait_for(page, script, timeout=60):
    deadline = time.monotonic() + timeout
    while not page.execute_script(script):
        assert time.monotonic() < deadline, f"waited in vain for: {script}"
        time.sleep(0.05)


def choose_file(page, path):
    page.find_element(By.ID, "batch-file").send_keys(str(path))
    wait_for(page, "return !document.getElementById('downloads').hidden")


def download(page, downloads, link_id, name):
    target = downloads / name
    target.unlink(missing_ok=True)
    page.find_element(By.ID, link_id).click()
    deadline = time.monotonic() + 30
    while not target.exists() or list(downloads.glob("*.crdownload")):
        assert time.monotonic() < deadline, f"no {name} downloaded"
        time.sleep(0.05)
    return target.read_bytes()


# Typed samples: accepted ones, the four verdicts, and one whose DUL is not above 0.
TYPED = [
    ("40", "20", "1.4", "5", "1"),
    ("85.1", "0.2", "1.65", "0", "0.05"),
    ("5", "60", "1.2", "0", "0.1"),
    ("12.5", "31", "1.33", "12", "2.4"),
    ("0", "20", "1.4", "5", "1"),
    ("40", "0", "1.4", "5", "1"),
    ("60", "50", "1.4", "5", "1"),
    ("40", "20", "2.9", "5", "1"),
    ("5", "1", "1.2", "150", "0"),
]


@pytest.mark.parametrize("texts", TYPED, ids=lambda t: " ".join(t))
def test_typed_values_give_the_console_fields(page, console, texts):
    type_sample(page, texts)
    fields, words = console_interactive(console, " ".join(texts))
    shown_fields = tuple(shown(page, k) for k in ("dul", "ll", "pesw", "ksat"))
    if fields is None:
        assert shown_fields == ("–",) * 4
    else:
        assert shown_fields == tuple(f.strip() for f in fields)
    assert shown(page, "outcome") == words


def test_an_unreadable_input_is_named_in_the_calculators_words(page):
    type_sample(page, ("40", "2o", "1.4", "5", "1e39"))
    assert shown(page, "clay-problem") == "list-directed I/O syntax error"
    assert shown(page, "oc-problem") == "input conversion error"
    assert page.find_element(By.ID, "clay").get_attribute("aria-invalid") == "true"
    assert shown(page, "dul") == "–"


def test_the_texture_class_and_the_point_follow_the_sample(page):
    point = page.find_element(By.CSS_SELECTOR, "#triangle circle.sample")
    type_sample(page, ("85.1", "0.2", "1.4", "5", "1"))  # on silt + 1.5 clay = 15: loamy sand
    assert shown(page, "texture") == "loamy sand"
    assert point.get_attribute("visibility") == "visible"
    x, y = float(point.get_attribute("cx")), float(point.get_attribute("cy"))
    assert (x, y) == pytest.approx((100 - 85.1 - 0.1, -0.2 * 3 ** 0.5 / 2), abs=1e-4)
    type_sample(page, ("60", "50", "1.4", "5", "1"))
    assert shown(page, "texture") == "–"
    assert point.get_attribute("visibility") == "hidden"
    names = [t.get_property("textContent") for t in page.find_elements(By.CSS_SELECTOR, "#triangle .names text")]
    assert len(names) == 12 and "silty clay loam" in names
    assert len(page.find_elements(By.CSS_SELECTOR, "#triangle .outline")) > 12


def random_samples(count, seed):
    """Samples as a user types them: decimals of one or two places over and
    beyond what soils hold, a few of each reject and of DUL not above 0."""
    rng = random.Random(seed)
    lines = []
    for i in range(count):
        sand = round(rng.uniform(0, 100), 1) if i % 50 else 0
        clay = round(rng.uniform(0, 100 - sand if i % 7 else 80), 1) if i % 60 else 0
        bd = round(rng.uniform(0.8, 2.3 if i % 11 else 3), 2)
        cf = round(rng.uniform(0, 60 if i % 13 else 160), 1)
        oc = round(rng.expovariate(0.8), 2)
        lines.append(f"{sand} {clay} {bd} {cf} {oc}")
    return lines


def table_records(table):
    """The console's table as one (four fields or None, words) per sample."""
    lines = table.decode().split("\r\n")[1:-1]
    records, i = [], 0
    while i < len(lines):
        line = lines[i]
        if "DUL cannot be" in line:
            row = lines[i + 1]
            records.append(((row[28:33], row[34:39], row[40:45], row[46:51]), line[26:]))
            i += 2
        elif re.search("[A-Za-z]", line):
            records.append((None, line[26:]))
            i += 1
        else:
            records.append(((line[28:33], line[34:39], line[40:45], line[46:51]), ""))
            i += 1
    return records


def test_random_samples_through_the_module_match_the_console_batch(page, console, tmp_path):
    samples = random_samples(10_000, seed=28)
    table, _, status = console_batch(console, tmp_path, "random.txt", ("\n".join(samples) + "\n").encode())
    assert status == 0
    expected = table_records(table)
    assert len(expected) == len(samples)
    got = page.execute_async_script(
        """
        const [samples, done] = arguments;
        import("./loamcalc.js").then(async (m) => {
          const lc = await m.loadLoamcalc();
          done(samples.map((line) => {
            const [sand, clay, bd, cf, oc] = line.split(" ");
            const r = lc.estimate({sand, clay, bd, cf, oc});
            return [r.fields ? [r.fields.dul, r.fields.ll, r.fields.pesw, r.fields.ksat] : null,
                    r.consoleWords ?? ""];
          }));
        });
        """,
        samples,
    )
    mismatches = [(s, tuple(g[0]) if g[0] else None, g[1], e)
                  for s, g, e in zip(samples, got, expected) if (tuple(g[0]) if g[0] else None, g[1]) != e]
    assert not mismatches, f"{len(mismatches)} of {len(samples)} samples differ, the first: {mismatches[:3]}"
    kinds = {e[1].split(" ")[0] for e in expected}
    assert {"", "Sand", "Clay", "Impossible", "DUL"} <= kinds  # every row the table has


# Batch files in the reader's own forms: commas, tabs, repeat counts, nulls,
# slash, CR LF line ends, a sample over two lines, values kept from the record
# before, a last line without its line end; and the random samples.
FREE_FORM = (b"40,20,1.4,5,1\r\n12.5\t31 1.33 12 2.4\n2*30 1.5 0 0.8\n60 , , 2 3\n"
             b"45 25 1.3 /\n50\n 20 1.2 3 1.1\n0 20 1.4 5 1\n5 1 1.2 150 0\n33 33 1.33 3 0.3")


@pytest.mark.parametrize("name", ["free.txt", "random.txt"])
def test_a_batch_files_table_downloads_as_loamcalc_out(page, console, tmp_path, downloads, name):
    data = FREE_FORM if name == "free.txt" else ("\n".join(random_samples(20_000, seed=7)) + "\n").encode()
    table, _, status = console_batch(console, tmp_path, name, data)
    assert status == 0
    (tmp_path / "page").mkdir()
    (tmp_path / "page" / name).write_bytes(data)
    choose_file(page, tmp_path / "page" / name)
    assert shown(page, "batch-diagnostic") == ""
    assert page.execute_script("return document.getElementById('batch-progress').value") == 1
    assert download(page, downloads, "download-out", "loamcalc.out") == table
    shown_lines = shown(page, "batch-table").split("\n")
    assert shown_lines[:5] == table.decode().split("\r\n")[:5]
    csv = download(page, downloads, "download-csv", "loamcalc.csv").decode().split("\n")
    assert csv[0] == "sand,clay,bd,cf,oc,dul,ll,pesw,ksat,note"
    records = table_records(table)
    assert len(csv) - 2 == len(records)
    for line, (fields, words) in zip(csv[1:], records):
        cells = line.split(",")
        assert (tuple(cells[5:9]) if fields else None) == (tuple(f.strip() for f in fields) if fields else None)
        assert cells[9] == words


def test_a_large_file_reports_its_progress_from_the_worker(page, tmp_path):
    path = tmp_path / "large.txt"
    path.write_text("\n".join(random_samples(200_000, seed=3)) + "\n")
    page.execute_script("""
        window.progressSeen = [];
        const bar = document.getElementById('batch-progress');
        new MutationObserver(() => window.progressSeen.push(bar.value))
          .observe(bar, {attributes: true, attributeFilter: ['value']});
        window.ticks = 0;
        window.ticker = setInterval(() => window.ticks++, 20);
    """)
    choose_file(page, path)
    seen = page.execute_script("clearInterval(window.ticker); return window.progressSeen")
    assert shown(page, "batch-status") == "200000 samples read."
    # The bar moved through values between empty and full while the page's
    # own timer went on running: the work was done off the page's thread.
    assert len([v for v in seen if 0 < v < 1]) >= 3
    assert page.execute_script("return window.ticks") > 0


# (file's bytes, the line the page names); the console's diagnostic, up to its
# call-stack table, must match.
MALFORMED = [
    (b"40 20 1.4 5 1\n40 x 1.4 5 1\n", 2),
    (b"40 20 1.4 5 1\n40 20 1e39 5 1\n", 2),
    (b"40 20 1.4 5 1\n30 20\n", 2),
    (b"40 20 1.4 5 1\n\n", 2),
    (b"40 20 1.4 5 1\n\x1a\n30 20 1.4 5 1\n", 2),
    (b"40 20 1.4 5 1\n1e30 -1e30 1.4 5 1\n30 20 1 1 1\n", 2),
]


@pytest.mark.parametrize("data,line", MALFORMED, ids=["syntax", "conversion", "end-of-file", "empty-line", "ctrl-z", "exp-overflow"])
def test_a_malformed_file_shows_the_calculators_diagnostic(page, console, tmp_path, downloads, data, line):
    table, stderr, status = console_batch(console, tmp_path, "bad.txt", data)
    assert status != 0
    lines = [text for text in stderr.split("\r\n") if text]
    words = "\n".join(lines[:next(i for i, text in enumerate(lines) if text.startswith("Image"))])
    words = words.replace(f"file {tmp_path}/bad.txt", "file bad.txt")
    (tmp_path / "page").mkdir()
    (tmp_path / "page" / "bad.txt").write_bytes(data)
    choose_file(page, tmp_path / "page" / "bad.txt")
    assert shown(page, "batch-diagnostic") == f"{words}\n(line {line})"
    assert download(page, downloads, "download-out", "loamcalc.out") == table


def test_every_control_is_labelled_and_reached_by_the_keyboard(page, console):
    unlabelled = page.execute_script("""
        return [...document.querySelectorAll('input, select, button, textarea')]
          .filter((e) => e.labels.length === 0 && !e.getAttribute('aria-label')).map((e) => e.id);
    """)
    assert unlabelled == []
    page.find_element(By.TAG_NAME, "body").click()
    reached = []
    for _ in range(20):
        ActionChains(page).send_keys(Keys.TAB).perform()
        reached.append(page.switch_to.active_element.get_attribute("id"))
    for control in (*INPUTS, "batch-file"):
        assert control in reached
    # Keys alone: to the sand input, its text replaced, the results follow.
    page.execute_script("document.getElementById('sand').focus()")
    ActionChains(page).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).send_keys("3", "5").perform()
    assert page.find_element(By.ID, "sand").get_property("value") == "35"
    assert shown(page, "dul") == console_interactive(console, "35 20 1.4 5 1")[0][0].strip()


@pytest.mark.parametrize("width,height,mobile", [(1280, 1000, False), (390, 844, True)], ids=["desktop", "phone"])
def test_screenshots_at_a_desktops_and_a_phones_width(page, tmp_path, screenshots, width, height, mobile):
    page.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                         {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    type_sample(page, ("35", "28", "1.45", "8", "1.2"))
    path = tmp_path / "shot.txt"
    path.write_bytes(FREE_FORM)
    choose_file(page, path)
    # Readable at that width: nothing wider than the screen, the inputs within it.
    assert page.execute_script("return document.documentElement.scrollWidth") <= width
    right = page.execute_script("return Math.max(...[...document.querySelectorAll('input, select')]"
                                ".map((e) => e.getBoundingClientRect().right))")
    assert right <= width
    shot = page.execute_cdp_cmd("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
    (screenshots / f"page-{'phone' if mobile else 'desktop'}.png").write_bytes(base64.b64decode(shot["data"]))


def choose_unit(page, input_name, unit):
    Select(page.find_element(By.ID, f"{input_name}-unit")).select_by_value(unit)


# (typed texts, their units, OC given as OM?, the same sample in the model's units)
IN_UNITS = [
    (("400", "200", "140", "50", "10"), ("g/kg", "g/kg", "cg/cm3", "cm3/dm3", "g/kg"), False, "40 20 1.4 5 1"),
    (("0.851", "0.002", "1650", "0", "0.5"), ("fraction", "kg/kg", "kg/m3", "fraction", "g/kg"), False,
     "85.1 0.2 1.65 0 0.05"),
    (("40", "20", "1.4", "5", "1.724"), ("%", "%", "Mg/m3", "%", "%"), True, "40 20 1.4 5 1"),
    (("40", "20", "1.4", "5", "17.24"), ("%", "%", "Mg/m3", "%", "g/kg"), True, "40 20 1.4 5 1"),
]


@pytest.mark.parametrize("texts,units,om,model", IN_UNITS, ids=["mass", "fractions", "om", "om-g/kg"])
def test_inputs_in_other_units_give_the_same_sample_in_the_models(page, console, texts, units, om, model):
    if om:
        Select(page.find_element(By.ID, "oc-quantity")).select_by_value("om")
    for name, unit in zip(INPUTS, units):
        choose_unit(page, name, unit)
    type_sample(page, texts)
    fields, _ = console_interactive(console, model)
    assert tuple(shown(page, k) for k in ("dul", "ll", "pesw", "ksat")) == tuple(f.strip() for f in fields)


def test_the_units_offered_are_the_python_packages(page):
    units = pytest.importorskip("loamcalc.units")
    for name in INPUTS:
        offered = [o.get_attribute("value") for o in Select(page.find_element(By.ID, f"{name}-unit")).options]
        assert sorted(offered) == sorted(units.UNITS[name])
        assert Select(page.find_element(By.ID, f"{name}-unit")).first_selected_option.get_attribute("value") \
            == units.MODEL_UNITS[name]
    assert sorted(units.UNITS["om"]) == sorted(units.UNITS["oc"])  # the OM choice keeps the OC units
