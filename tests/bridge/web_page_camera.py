#!/usr/bin/python3
"""Watches the bed camera on the bridge's web page in headless Chromium.

Usage: web_page_camera.py BRIDGE_URL live|recovers|wizard WIDTH SCREENSHOT [CAMERA_FOLDER]

"live": the card names the camera, the picture streams at the camera's
WIDTH, Hide stops it and is remembered across a reload, Show brings it back.
"recovers": the camera fails at first; once the page has tried the stream
again, the fake camera in CAMERA_FOLDER is set working, and the picture
comes without a reload. "wizard": the same on the set-up wizard's camera
step, which a bridge not yet set up opens by itself.
Prints one line per finished step and exits 0 when every step passed.
"""
import os
import sys

from selenium.webdriver.common.by import By

from headless_browser import start_chromium, until_holds

bridge, scenario, width, screenshot = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
folder = sys.argv[5] if len(sys.argv) > 5 else ""

driver, wait = start_chromium(1200)


def until(what, condition):
    until_holds(wait, what, condition)


def shown(element_id):
    return driver.find_element(By.ID, element_id).is_displayed()


def picture_width():
    return driver.execute_script("const i = document.getElementById('camImg');"
                                 "return i.hidden || !i.complete && !i.naturalWidth ? 0 : i.naturalWidth;")


def set_camera_working():
    with open(folder + "/mode.new", "w") as f:
        f.write("ok")
    os.rename(folder + "/mode.new", folder + "/mode")


def wizard_picture_width():
    return driver.execute_script("const i = document.getElementById('wizCamImg');"
                                 "return !i || i.hidden ? 0 : i.naturalWidth;")


def stream_requests():
    return driver.execute_script(
        "return performance.getEntriesByType('resource').filter(e => e.name.includes('/api/camera/stream')).length;")


try:
    driver.get(bridge + "/")
    if scenario == "live":
        until("the camera card never showed", lambda: shown("cameraCard"))
        until("the card never named the camera",
              lambda: driver.find_element(By.ID, "camNote").text == "Fake Bed Camera")
        until(f"the picture never streamed at {width} pixels wide", lambda: picture_width() == width)
        # The page saw the picture arrive, so it leaves a working stream alone.
        until("the page never noticed the picture", lambda: driver.execute_script("return camPictured"))
        driver.save_screenshot(screenshot)
        print("live picture")

        driver.find_element(By.ID, "camToggle").click()
        until("Hide left the picture up", lambda: not shown("camImg"))
        assert driver.find_element(By.ID, "camToggle").text == "Show"
        assert driver.execute_script("return localStorage.getItem('orva.camera')") == "off"
        print("hidden")

        driver.refresh()
        until("the camera card never came back after the reload", lambda: shown("cameraCard"))
        until("the reload forgot that the picture was hidden",
              lambda: driver.find_element(By.ID, "camToggle").text == "Show")
        assert not shown("camImg")
        assert driver.execute_script("return document.getElementById('camImg').hasAttribute('src')") is False
        print("still hidden after a reload")

        driver.find_element(By.ID, "camToggle").click()
        until("Show never brought the picture back", lambda: picture_width() == width)
        print("shown again")
    elif scenario == "recovers":
        until("the camera card never showed", lambda: shown("cameraCard"))
        until("the page never tried the failed stream again", lambda: stream_requests() >= 2)
        assert picture_width() == 0, "a picture from a failing camera"
        set_camera_working()
        until("the picture never came once the camera worked", lambda: picture_width() == width)
        driver.save_screenshot(screenshot)
        print("recovered")
    else:
        until("the wizard never opened", lambda: driver.execute_script("return document.getElementById('wizard').open"))
        until("the wizard's Next never became usable", lambda: driver.find_element(By.ID, "wizNext").is_enabled())
        driver.find_element(By.ID, "wizNext").click()
        until("the wizard never showed the camera's picture box",
              lambda: driver.execute_script("return !!document.getElementById('wizCamImg')"))
        until("the wizard never tried the failed stream again", lambda: stream_requests() >= 2)
        set_camera_working()
        until("the wizard's picture never came once the camera worked", lambda: wizard_picture_width() == width)
        driver.save_screenshot(screenshot)
        print("wizard picture")
except AssertionError as e:
    print("FAILED:", e)
    driver.quit()
    sys.exit(1)
driver.quit()
