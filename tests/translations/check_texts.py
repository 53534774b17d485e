#!/usr/bin/env python3
"""Finds texts a person would read in English in a translated window.

lupdate sees the program's tr(), translate() and qsTr() calls, but not the
texts that go through a file's small wrapper, such as
removeSpaceText("Delete Space %1"), whose context and disambiguation the
wrapper adds. This check reads both:
- lupdate over src/ and qml/ into a scratch copy of each translation file
  must find no text the file lacks;
- every literal passed to a wrapper must have a finished translation under
  the wrapper's context (and its disambiguation, or none, which Qt's lookup
  falls back to); a counted text (one passed with n) must have its plural
  forms, also in English, where "Space(s)" would otherwise show;
- every text marked with QT_TRANSLATE_NOOP or QT_TRANSLATE_NOOP3 must have
  one too, read here rather than through lupdate, whose parser passes over
  a marked text inside a call it cannot read (tr(QT_TRANSLATE_NOOP3(...))
  of a local function named tr).

Usage: check_texts.py <source root> [<lupdate>]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LITERAL = r'"((?:[^"\\]|\\.)*)"'
WRAPPER = re.compile(
    r'^(?:static )?QString (\w+)\(const char\* ?\w+(, int n = -1)?\)\s*\{([^}]*)\}', re.M)
CLASS_TR = re.compile(r'(\w+)::tr\(\w+(?:,\s*(\w+|' + LITERAL + r'))?')
TRANSLATE = re.compile(r'translate\(' + LITERAL + r',\s*\w+(?:,\s*(\w+|' + LITERAL + r'))?')


def unescape(text):
    return text.encode().decode('unicode_escape').encode('latin1').decode('utf-8')


def load_ts(path):
    """(context, source) -> list of (comment, finished, numerus forms)."""
    messages = {}
    for context in ET.parse(path).getroot().iter('context'):
        name = context.findtext('name')
        for message in context.iter('message'):
            translation = message.find('translation')
            kind = translation.get('type') if translation is not None else 'unfinished'
            forms = [f.text or '' for f in translation.iter('numerusform')] if translation is not None else []
            messages.setdefault((name, message.findtext('source')), []).append(
                (message.findtext('comment') or '', kind not in ('unfinished', 'obsolete', 'vanished'),
                 message.get('numerus') == 'yes', forms))
    return messages


def wrapper_calls(root):
    """Yields (place, context, comment or None, text, counted) for each wrapper call."""
    for folder, _, files in os.walk(os.path.join(root, 'src')):
        for file in sorted(files):
            if not file.endswith('.cpp'):
                continue
            path = os.path.join(folder, file)
            with open(path, encoding='utf-8', errors='replace') as f:
                source = f.read()
            constants = dict(re.findall(r'const char\* const (\w+) = ' + LITERAL + ';', source))
            for wrapper in WRAPPER.finditer(source):
                name, counted, body = wrapper.group(1), wrapper.group(2), wrapper.group(3)
                found = CLASS_TR.search(body)
                if found:
                    context, comment = found.group(1), found.group(2)
                else:
                    found = TRANSLATE.search(body)
                    if not found:
                        continue
                    context, comment = found.group(1), found.group(2)
                if comment is None or comment == 'nullptr':
                    comment = ''
                elif comment.startswith('"'):
                    comment = unescape(comment[1:-1])
                else:
                    comment = constants.get(comment)  # a parameter: any comment will do
                call = re.compile(r'\b' + name + r'\(\s*((?:' + LITERAL + r'\s*)+)(?P<more>,)?')
                for match in call.finditer(source):
                    if source[:match.start()].endswith('QString '):
                        continue  # the wrapper's own definition
                    text = unescape(''.join(re.findall(LITERAL, match.group(1))))
                    line = source.count('\n', 0, match.start()) + 1
                    yield (f'{os.path.relpath(path, root)}:{line}', context, comment, text,
                           bool(counted and match.group('more')))


NOOP = re.compile(r'QT_TRANSLATE_NOOP(3)?\(\s*' + LITERAL + r',\s*((?:' + LITERAL + r'\s*)+)(?:,\s*' + LITERAL +
                  r')?\s*\)')


def noop_texts(root):
    """Yields (place, context, comment, text, counted) for each marked text."""
    for folder, _, files in os.walk(os.path.join(root, 'src')):
        for file in sorted(files):
            if not file.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(folder, file)
            with open(path, encoding='utf-8', errors='replace') as f:
                source = f.read()
            for match in NOOP.finditer(source):
                text = unescape(''.join(re.findall(LITERAL, match.group(3))))
                comment = unescape(match.group(5)) if match.group(1) and match.group(5) is not None else ''
                line = source.count('\n', 0, match.start()) + 1
                yield (f'{os.path.relpath(path, root)}:{line}', unescape(match.group(2)), comment, text,
                       '%n' in text)


def check_wrappers(root, translations):
    problems = []
    for place, context, comment, text, counted in list(wrapper_calls(root)) + list(noop_texts(root)):
        for language, messages in translations.items():
            entries = [e for e in messages.get((context, text), [])
                       if comment is None or e[0] in (comment, '')]
            if language != 'en' and not any(e[1] for e in entries):
                problems.append(f'{place}: no {language} text for "{text}" ({context}, {comment or "-"})')
            elif counted and not any(e[2] and len(e[3]) >= 2 and all(e[3]) for e in entries):
                problems.append(f'{place}: no {language} plural forms for "{text}" ({context})')
    return problems


def check_lupdate(root, lupdate, ts_files):
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for ts in ts_files:
            copy = os.path.join(scratch, os.path.basename(ts))
            shutil.copy(ts, copy)
            result = subprocess.run([lupdate, '-locations', 'none', '-no-obsolete',
                                     os.path.join(root, 'src'), os.path.join(root, 'qml'), '-ts', copy],
                                    capture_output=True, text=True)
            found = re.search(r'\((\d+) new and \d+ already existing\)', result.stdout)
            if result.returncode != 0 or not found:
                problems.append(f'lupdate failed on {ts}: {result.stdout}{result.stderr}')
            elif found.group(1) != '0':
                new = set(m for m in re.findall(r'<source>(.*?)</source>', open(copy, encoding='utf-8').read()))
                old = set(re.findall(r'<source>(.*?)</source>', open(ts, encoding='utf-8').read()))
                for text in sorted(new - old):
                    problems.append(f'{os.path.basename(ts)}: no entry for "{text}"')
    return problems


def main():
    root = os.path.abspath(sys.argv[1])
    lupdate = sys.argv[2] if len(sys.argv) > 2 else 'lupdate'
    ts_files = {'de': os.path.join(root, 'translations/application_de.ts'),
                'en': os.path.join(root, 'translations/application_en.ts')}
    translations = {language: load_ts(path) for language, path in ts_files.items()}
    problems = check_wrappers(root, translations) + check_lupdate(root, lupdate, ts_files.values())
    for problem in problems:
        print(problem)
    print(f'{len(problems)} text(s) without their translation')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
