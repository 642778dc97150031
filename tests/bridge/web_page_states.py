#!/usr/bin/python3
"""Looks at the bridge's web page in headless Chromium in one state of the bridge.

Usage: web_page_states.py BRIDGE_URL SCENARIO SCREENSHOT [VALUE...]

"held": a paused job enables Resume and not Pause; once the page resumed it
and the laser refused a line, the job held on the error leaves both off.
"raw": another program drives the laser on the raw port: the orange line
shows, the jog pad, Home, Unlock and Run file are off, STOP stays on.
"unlisted": the settings card shows VALUE, a port that isn't plugged in,
as the chosen port.
"nocamera": a bridge without a camera layer shows the camera card with
VALUE (its error) and no picture, and the wizard's camera step shows VALUE
made a sentence (the second VALUE).
"silent": a laser that stopped answering is shown as such, not as its last
report.
"refused": Home, which the laser refuses, shows the laser's answer, VALUE,
in the page's error strip.
Prints one line per finished step and exits 0 when every step passed.
"""
import re
import sys

from selenium.webdriver.common.by import By

from headless_browser import start_chromium, until_holds

bridge, scenario, screenshot = sys.argv[1:4]
values = sys.argv[4:]

driver, wait = start_chromium(1700)


def element(element_id):
    return driver.find_element(By.ID, element_id)


def until(what, condition):
    until_holds(wait, what, condition)


def enabled(element_id):
    return element(element_id).is_enabled()


def job_line_ends(pattern):
    until(f"the job line never matched {pattern!r}; it shows {element('jobLine').text!r}",
          lambda: re.search(pattern, element("jobLine").text) is not None)


try:
    driver.get(bridge + "/")
    if scenario == "held":
        job_line_ends(r"lines — paused$")
        until("a paused job left Resume off or Pause on", lambda: enabled("resume") and not enabled("pause"))
        print("paused")
        element("resume").click()
        job_line_ends(r"lines — paused-on-error — line \d+ rejected: ")
        until("a job held on an error left Resume or Pause on", lambda: not enabled("resume") and not enabled("pause"))
        assert enabled("stop"), "STOP is off while the head is held"
        print("held on the error")
    elif scenario == "raw":
        line = element("controllerLine")
        want = "Another program (LightBurn, or Orva in direct mode) is controlling the laser on the raw port."
        until(f"the controller line never said so; it shows {line.text!r}", lambda: line.text == want)
        assert "orange" in line.get_attribute("class").split(), "the controller line isn't orange"
        pad = driver.find_elements(By.CSS_SELECTOR, "[data-jog]")
        assert len(pad) == 4, f"the jog pad has {len(pad)} arrows"
        until("the jog pad stayed on", lambda: not any(b.is_enabled() for b in pad))
        for off in ("run", "jogCancel", "home", "unlock"):
            assert not enabled(off), f"#{off} is on while another program drives the laser"
        assert enabled("stop"), "STOP is off while another program drives the laser"
        print("raw controller")
    elif scenario == "unlisted":
        port = values[0]
        until("the settings never loaded", lambda: element("port").get_attribute("value") != "")
        chosen = driver.execute_script(
            "const s = document.getElementById('port'); return [s.value, s.options[s.selectedIndex].text];")
        assert chosen == [port, port], f"the chosen port shows as {chosen!r}, not {port!r}"
        print("unlisted port chosen")
    elif scenario == "nocamera":
        error, as_sentence = values[0], values[1]
        until("the camera card never showed", lambda: element("cameraCard").is_displayed())
        until(f"the camera card never said {error!r}; it says {element('camNote').text!r}",
              lambda: element("camNote").text == error)
        assert not element("camToggle").is_displayed(), "a Hide button without a camera"
        assert not element("camImg").is_displayed(), "a picture without a camera"
        assert driver.execute_script("return document.getElementById('camImg').hasAttribute('src')") is False, \
            "the page asked for a stream without a camera"
        print("camera card")
        until("the wizard never opened", lambda: driver.execute_script("return document.getElementById('wizard').open"))
        until("the wizard's Next never became usable", lambda: enabled("wizNext"))
        element("wizNext").click()
        until("the wizard never reached its camera step", lambda: element("wizTitle").text == "Camera")
        texts = [p.text for p in element("wizBody").find_elements(By.TAG_NAME, "p")]
        assert as_sentence in texts, f"the camera step says {texts!r}, not {as_sentence!r}"
        print("wizard camera step")
    elif scenario == "silent":
        want = "The laser isn't answering"
        until(f"the state never said so; it shows {element('state').text!r}", lambda: element("state").text == want)
        assert "green" not in element("dot").get_attribute("class").split(), "the dot stays green"
        print("not answering")
    elif scenario == "refused":
        until("Home never became usable", lambda: enabled("home"))
        element("home").click()
        strip = element("strip")
        until(f"the error strip never showed {values[0]!r}; it shows {strip.text!r}",
              lambda: strip.is_displayed() and strip.text == values[0])
        print("refusal shown")
    else:
        raise AssertionError(f"no scenario {scenario!r}")
    driver.save_screenshot(screenshot)
except AssertionError as e:
    print("FAILED:", e, flush=True)
    driver.save_screenshot(screenshot)
    driver.quit()
    sys.exit(1)
driver.quit()
