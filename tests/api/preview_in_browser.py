"""Opens a preview URL of the local server in headless Chromium and prints,
as one JSON object, the page's visible text and its title, which the page's
own script would change if it ran: {"text": ..., "title": ...}.

Usage: preview_in_browser.py <url>"""
import json
import sys

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

options = Options()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
    options.add_argument(argument)
options.binary_location = "/usr/bin/chromium"
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    driver.get(sys.argv[1])
    result = {"text": driver.find_element(By.TAG_NAME, "body").text, "title": driver.title}
finally:
    driver.quit()
print(json.dumps(result))
