#!/usr/bin/python3
"""Drives the bridge's web page in headless Chromium as a person would.

Usage: web_page_drive.py BRIDGE_URL OTHER_SITE_URL GCODE_FILE SCREENSHOT

Prints one line per finished step and exits 0 when every step passed. The
test that runs it checks what reached the laser.
"""
import sys

from selenium.webdriver.common.by import By

from headless_browser import start_chromium

bridge, other, gcode, screenshot = sys.argv[1:5]

driver, wait = start_chromium(1700)


def text(element_id):
    return driver.find_element(By.ID, element_id).text


def wait_text(element_id, part):
    try:
        wait.until(lambda d: part in d.find_element(By.ID, element_id).text)
    except Exception:
        raise AssertionError(f"#{element_id} never showed {part!r}; it shows {text(element_id)!r}")


def enabled(element_id):
    return driver.find_element(By.ID, element_id).is_enabled()


def click(element_id):
    driver.find_element(By.ID, element_id).click()


def step(name):
    print("ok", name, flush=True)


try:
    driver.get(bridge + "/")
    wait_text("title", "Workshop laser")
    wait_text("state", "Idle")
    wait_text("version", "v0.5.0")
    wait_text("machineLine", "Bed 400 × 300 mm")
    wait_text("haLine", "Off — enter your broker")
    # A name with markup in it shows as text and makes no element.
    assert driver.find_elements(By.ID, "injected") == [], "the bridge's text became markup"
    step("status")

    driver.find_element(By.ID, "file").send_keys(gcode)
    click("run")
    wait_text("jobLine", "plate.gcode: ")
    wait_text("jobLine", "running")
    wait.until(lambda d: enabled("pause") and not enabled("resume"))
    assert not enabled("run"), "Run file stays enabled during a job"
    step("job")

    # Another site's page tries to drive the laser; the bridge must refuse.
    driver.get(other + "/attack.html")
    wait.until(lambda d: d.title.startswith("done"))
    result = driver.title
    assert result == "done read:blocked", result
    driver.get(bridge + "/")
    wait_text("jobLine", "running")
    step("cross-site")

    wait.until(lambda d: enabled("pause"))
    click("pause")
    wait_text("jobLine", "paused")
    wait.until(lambda d: enabled("resume") and not enabled("pause"))
    click("resume")
    wait_text("jobLine", "running")
    step("pause-resume")

    driver.save_screenshot(screenshot)
    click("stop")
    wait_text("jobLine", "stopped")
    step("stop")

    wait.until(lambda d: enabled("home"))
    driver.find_element(By.CSS_SELECTOR, "[data-jog='0,1']").click()
    wait.until(lambda d: enabled("jogCancel"))
    click("jogCancel")
    click("unlock")
    step("console")

    # Typed, not saved: a password for an unencrypted link is warned about.
    warning = driver.find_element(By.ID, "plainWarning")
    assert not warning.is_displayed()
    driver.find_element(By.ID, "broker").send_keys("192.0.2.10")
    driver.find_element(By.ID, "password").send_keys("secret")
    wait.until(lambda d: warning.is_displayed())
    broker = driver.find_element(By.ID, "broker")
    broker.clear()
    broker.send_keys("mqtts://broker.lan")
    wait.until(lambda d: not warning.is_displayed())
    step("password-warning")

    driver.execute_script("document.getElementById('file').value = ''")
    click("run")
    wait_text("strip", "Choose a G-code file first.")
    step("done")
except AssertionError as e:
    print("FAILED", e, flush=True)
    driver.save_screenshot(screenshot)
    sys.exit(1)
finally:
    driver.quit()
