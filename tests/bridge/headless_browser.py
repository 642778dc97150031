"""The headless Chromium the web page tests drive, started the same way for each."""
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def start_chromium(height):
    """A browser 700 pixels wide and `height` high, and a 30 s waiter on it."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size=700,{height}", "--no-first-run", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--force-color-profile=srgb"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    return driver, WebDriverWait(driver, 30)


def until_holds(wait, what, condition):
    """Waits with `wait` until condition() holds; fails with `what` when it never does."""
    try:
        wait.until(lambda d: condition())
    except Exception:
        raise AssertionError(what)
