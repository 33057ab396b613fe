#!/usr/bin/python3
"""Reads the window of a running zelk-suite through AT-SPI, as a screen reader does, and checks
that every control says what it is, in the window's language, with the states that matter.

  screen_reader.py SECTION LANGUAGE [--print] [--save FILE] [--reference FILE]

--save writes the names read (for the English run), --reference compares the names of a run in
another language with them: a name that reads the same in both must be one of the texts that are
the same in every language. Exits 0 when nothing is wrong; prints what is wrong otherwise, and the
tree as a reader reads it with --print or on a failure."""
import json
import os
import re
import sys
import time

import pyatspi
from gi.repository import GLib

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE = os.path.join(HERE, "..", "..", "src", "app", "l10n", "localized_values.cpp")

# What each interactive role is, as a reader announces it; anything a user acts on must be one.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_LINK, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_PAGE_TAB,
}
# The roles the window's controls may have, and which of them a reader reaches by Tab.
EXPECTED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_LINK, pyatspi.ROLE_LIST_ITEM,
}
# The states a reader tells, in the printed tree.
SHOWN_STATES = [
    (pyatspi.STATE_FOCUSABLE, "focusable"), (pyatspi.STATE_FOCUSED, "focused"),
    (pyatspi.STATE_CHECKABLE, "checkable"), (pyatspi.STATE_CHECKED, "checked"),
    (pyatspi.STATE_SELECTABLE, "selectable"), (pyatspi.STATE_SELECTED, "selected"),
    (pyatspi.STATE_EDITABLE, "editable"), (pyatspi.STATE_READ_ONLY, "read-only"),
]
# The menu entry of each section, by its catalogue key.
MENU_KEYS = {
    "home": "home", "encryption": "standard_mode", "pro": "pro_mode", "decryption": "decrypt",
    "settings": "settings_menu", "passwordChecker": "password_checker",
    "passwordGenerator": "password_generator", "checksumGenerator": "checksum_generator",
}
# The title of each section's screen, by its catalogue key.
TITLE_KEYS = {
    "home": "home_view_title", "encryption": "standard_encryption_title",
    "pro": "pro_encryption_title", "decryption": "decryption_title", "settings": "settings",
    "passwordChecker": "password_checker_title", "passwordGenerator": "password_generator_title",
    "checksumGenerator": "checksum_generator_title",
}
# Texts that read the same in every language: names, numbers and the fixed texts of the screens.
SAME_IN_EVERY_LANGUAGE = {
    "ZELK Suite", "PBKDF2", "Argon2", "Zeroize", "Done", "Datenschutz & Cache",
    "Datei auswählen (.zelk)", "Berechnung läuft...",
}
# A typed password of strength 3 of 5: long enough twice over and a digit.
TYPED_PASSWORD = "abcdefghij1"
# The strength told in words ("3 of 5", in any of the six languages) or as its number.
STRENGTH_TEXT = re.compile(r"\b3\b\D{1,6}\b5\b")
# The keys as X names them: Tab, Return, F6.
TAB = 0xFF09
RETURN = 0xFF0D
F6 = 0xFFC3
KEYBOARD_KEYS = list("QWERTYUIOPASDFGHJKLZXCVBNM1234567890!@#$%^&*()")


def catalogue():
    """Every language's texts by key, read from the program's own catalogue."""
    texts, language = {}, None
    with open(CATALOGUE, encoding="utf-8") as source:
        for line in source:
            start = re.match(r'\s*\{"(en|de|it|fr|es|pt)",\s*$', line)
            if start:
                language = start.group(1)
                texts[language] = {}
                continue
            entry = re.match(r'\s*\{"([a-z0-9_]+)", "((?:[^"\\]|\\.)*)"\},', line)
            if entry and language:
                texts[language][entry.group(1)] = entry.group(2).encode().decode("unicode_escape") \
                    .encode("latin-1").decode("utf-8")
    return texts


def pump():
    # Deliver the events that arrived (pyatspi hands them over in GLib's main loop).
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, timeout=60, step=0.2):
    """Polls until condition() gives something true; a busy machine gets generous time."""
    end = time.time() + timeout
    while True:
        pump()
        try:
            result = condition()
        except Exception:  # an object went away between two reads: read again
            result = None
        if result or time.time() >= end:
            return result
        time.sleep(step)


def find_application(name, timeout):
    def found():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and app.childCount > 0:
                return app
        return None
    return wait_for(found, timeout)


def walk(node, path=(), depth=0, out=None):
    out = [] if out is None else out
    for index, child in enumerate(node):
        if child is None:
            continue
        out.append((depth, path + (index,), child))
        walk(child, path + (index,), depth + 1, out)
    return out


def states(node):
    return node.getState()


def has(node, state):
    return states(node).contains(state)


def value_of(node):
    try:
        value = node.queryValue()
    except NotImplementedError:
        return None
    return value.currentValue, value.minimumValue, value.maximumValue


def describe(node):
    line = f"{node.getRoleName()}: {node.name!r}"
    if node.description and node.description != node.name:
        line += f" ({node.description})"
    flags = [label for state, label in SHOWN_STATES if has(node, state)]
    if not has(node, pyatspi.STATE_ENABLED):
        flags.append("disabled")
    if not has(node, pyatspi.STATE_SHOWING):
        flags.append("hidden")
    if flags:
        line += " [" + ", ".join(flags) + "]"
    value = value_of(node)
    if value is not None:
        line += f" value {value[0]:g} of {value[1]:g}..{value[2]:g}"
    return line


def print_tree(nodes):
    for depth, _, node in nodes:
        if not showing(node) and node.getRole() != pyatspi.ROLE_FRAME:
            continue
        if node.name or node.getRole() in INTERACTIVE or value_of(node) is not None:
            print("  " * depth + describe(node))


def showing(node):
    return has(node, pyatspi.STATE_SHOWING)


def named(nodes, role, name):
    return [n for _, _, n in nodes if n.getRole() == role and n.name == name and showing(n)]


# A toggle, as Qt tells a checkable button: a check box or a toggle button.
TOGGLES = (pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX)


def toggles(nodes, name):
    return [n for role in TOGGLES for n in named(nodes, role, name)]


def press(node):
    action = node.queryAction()
    action.doAction(0)


def type_text(text):
    for character in text:
        pyatspi.Registry.generateKeyboardEvent(0, character, pyatspi.KEY_STRING)


class Reader:
    def __init__(self, section, language):
        self.section, self.language = section, language
        self.texts = catalogue()
        self.problems = []
        self.shown = []  # (role, name) of every object that announced itself as showing
        # Qt sends only the kinds of event someone listens for; these are the ones a reader
        # follows.
        pyatspi.Registry.registerEventListener(
            self._on_event, "object:state-changed", "object:state-changed:showing", "focus:",
            "object:property-change:accessible-name", "object:property-change:accessible-value")
        self.listeners = []

    def _on_event(self, event):
        try:
            if event.type == "object:state-changed:showing" and event.detail1 == 1:
                self.shown.append((event.source.getRole(), event.source.name))
            for listener in self.listeners:
                listener(event)
        except Exception:
            pass

    def t(self, key):
        return self.texts[self.language].get(key, self.texts["en"][key])

    def problem(self, text):
        self.problems.append(text)

    def tree(self):
        return walk(self.app)

    # -- what every screen must say ------------------------------------------------------------

    def check_controls(self, nodes):
        for _, path, node in nodes:
            role = node.getRole()
            if role not in INTERACTIVE or not showing(node):
                continue
            if role not in EXPECTED_ROLES:
                self.problem(f"{node.getRoleName()} {node.name!r}: not a role of a control")
            if not node.name.strip() and role != pyatspi.ROLE_PASSWORD_TEXT:
                self.problem(f"a {node.getRoleName()} without a name")
            if not has(node, pyatspi.STATE_FOCUSABLE) and has(node, pyatspi.STATE_ENABLED):
                self.problem(f"{node.getRoleName()} {node.name!r}: not focusable")
            if role == pyatspi.ROLE_SLIDER:
                value = value_of(node)
                if value is None or not value[1] <= value[0] <= value[2] or value[1] >= value[2]:
                    self.problem(f"{describe(node)}: no value within a range")
            if role == pyatspi.ROLE_PASSWORD_TEXT:
                # A password text says nothing of itself: its group names it.
                parent = node.parent
                if parent is None or parent.getRole() not in (pyatspi.ROLE_GROUPING,
                                                               pyatspi.ROLE_PANEL) \
                        or not parent.name.strip():
                    self.problem(f"a password text at {path} without a named group")

    def check_focus(self):
        """Whatever has the focus as the window shows, a Tab puts it on one control: one object,
        and one a user acts on, is focused then."""
        pyatspi.Registry.generateKeyboardEvent(TAB, None, pyatspi.KEY_SYM)

        def focused():
            found = [n for _, _, n in self.tree() if has(n, pyatspi.STATE_FOCUSED)]
            return found if len(found) == 1 and found[0].getRole() in EXPECTED_ROLES else None
        if not wait_for(focused, 60):
            found = [describe(n) for _, _, n in self.tree() if has(n, pyatspi.STATE_FOCUSED)]
            self.problem(f"after a Tab, not exactly one focused control: {found}")

    def focused_one(self):
        """The one control with the focus (the scopes that hold it, unnamed panels, say so too)."""
        found = [n for _, _, n in self.tree()
                 if has(n, pyatspi.STATE_FOCUSED) and n.getRole() in EXPECTED_ROLES]
        return found[0] if len(found) == 1 else None

    def in_menu(self, node):
        return node.getRole() == pyatspi.ROLE_PUSH_BUTTON and (
            has(node, pyatspi.STATE_SELECTABLE) or node.name in (self.t("collapse_menu"),
                                                               self.t("expand_menu")))

    def check_keyboard_between_menu_and_screen(self):
        """Return on the section's menu entry puts the focus on the screen's first control, F6
        goes back to the highlighted entry and F6 again into the screen, as a reader hears it."""
        entry = [n for n in named(self.tree(), pyatspi.ROLE_PUSH_BUTTON,
                                  self.t(MENU_KEYS[self.section]))
                 if has(n, pyatspi.STATE_SELECTABLE)]
        if len(entry) != 1:
            self.problem("no menu entry of the section to start from")
            return
        entry[0].queryComponent().grabFocus()
        if not wait_for(lambda: has(entry[0], pyatspi.STATE_FOCUSED), 30):
            self.problem("the menu entry does not take the focus")
            return
        steps = [(RETURN, "Return on the menu entry", False), (F6, "F6 from the screen", True),
                 (F6, "F6 from the menu", False)]
        for key, what, to_menu in steps:
            pyatspi.Registry.generateKeyboardEvent(key, None, pyatspi.KEY_SYM)

            def arrived():
                node = self.focused_one()
                if node is None or node.getRole() not in EXPECTED_ROLES:
                    return None
                if to_menu:
                    return node if has(node, pyatspi.STATE_SELECTED) else None
                return None if self.in_menu(node) else node
            if not wait_for(arrived, 30):
                where = "the highlighted menu entry" if to_menu else "a control of the screen"
                self.problem(f"{what} does not reach {where}: "
                             f"{[describe(n) for _, _, n in self.tree() if has(n, pyatspi.STATE_FOCUSED)]}")
                return

    def check_heading(self, nodes):
        title = self.t(TITLE_KEYS[self.section])
        headings = [n for _, _, n in nodes if n.getRole() == pyatspi.ROLE_HEADING and showing(n)]
        if not any(h.name == title for h in headings):
            self.problem(f"no heading {title!r} (headings: {[h.name for h in headings]})")

    def check_menu(self, nodes):
        entry = self.t(MENU_KEYS[self.section])
        selected = [n.name for _, _, n in nodes
                    if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and has(n, pyatspi.STATE_SELECTED)]
        if selected != [entry]:
            self.problem(f"the selected menu entry is {selected}, not [{entry!r}]")
        if not named(nodes, pyatspi.ROLE_PUSH_BUTTON, self.t("collapse_menu")):
            self.problem(f"no button {self.t('collapse_menu')!r}")

    def check_language(self, nodes, reference):
        """Against the English run: what reads the same must be the same in every language."""
        same = SAME_IN_EVERY_LANGUAGE | {text for key, text in self.texts["en"].items()
                                         if self.texts[self.language].get(key) == text}
        for _, path, node in nodes:
            if node.getRole() not in INTERACTIVE | {pyatspi.ROLE_HEADING} or not node.name:
                continue
            english = reference.get(json.dumps(path))
            if english is None or english[0] != node.getRoleName() or english[1] != node.name:
                continue
            if node.name in same or not re.search(r"[A-Za-z]{2}", node.name) \
                    or node.name in KEYBOARD_KEYS:
                continue
            self.problem(f"{node.getRoleName()} {node.name!r} reads as in English")

    # -- what one screen must say --------------------------------------------------------------

    def check_file_lines(self, nodes):
        """The file given at the start is one line of the list, read as one item (its name, its
        folder, its size), and its remove button is named after it."""
        lines = [n for _, _, n in nodes if n.getRole() == pyatspi.ROLE_LIST_ITEM and showing(n)
                 and n.name.startswith("notes.txt, ")]
        if len(lines) != 1 or not lines[0].name.endswith(", 0.06 MB") \
                or lines[0].parent is None or lines[0].parent.getRole() != pyatspi.ROLE_LIST:
            self.problem(f"no one line of the file in a list: {[describe(n) for n in lines]}")
            return
        remove = self.t("remove_file").replace("{NAME}", "notes.txt")
        if [c.name for _, _, c in walk(lines[0]) if c.getRole() == pyatspi.ROLE_PUSH_BUTTON] \
                != [remove]:
            self.problem(f"the file's line has no one button {remove!r}")

    def check_encryption(self):
        nodes = self.tree()
        self.check_file_lines(nodes)
        show = toggles(nodes, self.t("show_password"))
        if len(show) != 2:
            self.problem(f"{len(show)} toggles {self.t('show_password')!r}, not 2")
            return
        if any(has(b, pyatspi.STATE_CHECKED) for b in show):
            self.problem("a show-password button is checked while the password is hidden")
        # Several files make one container unless each is asked to make its own.
        each = toggles(nodes, self.t("each_file_own_container"))
        if len(each) != 1 or each[0].getRole() != pyatspi.ROLE_CHECK_BOX:
            self.problem(f"{len(each)} check boxes {self.t('each_file_own_container')!r}, not 1")
        elif has(each[0], pyatspi.STATE_CHECKED):
            self.problem("each file its own container is checked before anyone ticked it")
        fields = [n for _, _, n in nodes if n.getRole() == pyatspi.ROLE_PASSWORD_TEXT]
        if len(fields) != 2 or [f.parent.name for f in fields] != [self.t("password"),
                                                                   self.t("confirm_password")]:
            self.problem(f"password fields named {[f.parent.name for f in fields]}")
            return
        # Typed as a user types: the field takes the focus, the keys go to the window.
        fields[0].queryComponent().grabFocus()
        if not wait_for(lambda: has(fields[0], pyatspi.STATE_FOCUSED), 30):
            self.problem("the password field does not take the focus")
            return
        type_text(TYPED_PASSWORD)

        def strength():
            for _, _, n in self.tree():
                value = value_of(n)
                if STRENGTH_TEXT.search(n.name) or (value is not None and value[0] == 3
                                                    and value[2] == 5):
                    return n
            return None
        if not wait_for(strength, 60):
            self.problem("nothing says the strength 3 of 5 of the typed password")
        press(show[0])

        def shown():
            hide = toggles(self.tree(), self.t("hide_password"))
            return hide if len(hide) == 2 and all(has(b, pyatspi.STATE_CHECKED) for b in hide) \
                else None
        if not wait_for(shown, 30):
            self.problem(f"after a press: no two checked buttons {self.t('hide_password')!r}")
        # The shown password is an ordinary text now, named by its hint.
        if not wait_for(lambda: named(self.tree(), pyatspi.ROLE_TEXT, self.t("password")), 30):
            self.problem(f"the shown password is no text named {self.t('password')!r}")

    def check_busy_bar(self):
        """With a file given at the start and the password typed (and shown): the confirmation
        typed, Encrypt pressed, the job runs and the bar is a progress bar with its value."""
        nodes = self.tree()
        confirmation = named(nodes, pyatspi.ROLE_TEXT, self.t("confirm_password"))
        encrypt = named(nodes, pyatspi.ROLE_PUSH_BUTTON, self.t("encrypt"))
        if len(confirmation) != 1 or len(encrypt) != 1:
            self.problem("no confirmation field and encrypt button")
            return
        confirmation[0].queryComponent().grabFocus()
        if not wait_for(lambda: has(confirmation[0], pyatspi.STATE_FOCUSED), 30):
            self.problem("the confirmation field does not take the focus")
            return
        type_text(TYPED_PASSWORD)
        # The keys travel through the X server, the press through the bus: the press waits until
        # the field holds every key typed.
        if not wait_for(lambda: confirmation[0].queryText().characterCount
                        == len(TYPED_PASSWORD), 60):
            self.problem("the confirmation field did not take the typed password")
            return
        press(encrypt[0])
        # The job is over once the file area is empty again.
        if not wait_for(lambda: named(self.tree(), pyatspi.ROLE_PUSH_BUTTON,
                                      self.t("select_files")), 120):
            self.problem("the job did not end")
        # Its message, an alert, names the container it wrote and offers to show it, with a
        # button to close it (pressed here it would open a file manager).
        done = self.t("encryption_completed") + "\n"
        message = wait_for(lambda: [a for a in self.alerts() if a.name.startswith(done)
                                    and a.name.endswith(os.sep + "notes.txt.zelk")], 60)
        if not message:
            self.problem(f"no alert that names the container: {[describe(a) for a in self.alerts()]}")
        else:
            buttons = [c.name for _, _, c in walk(message[0])
                       if c.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(c)]
            if buttons != [self.t("show_in_folder"), self.t("close")]:
                self.problem(f"the message's buttons are {buttons!r}, not "
                             f"{[self.t('show_in_folder'), self.t('close')]!r}")
        # The bar stays in the tree once its job is over, hidden: it kept the share done. (The
        # strength indicator is a progress bar too, told by its name alone.)
        bars = [n for _, _, n in self.tree() if n.getRole() == pyatspi.ROLE_PROGRESS_BAR]
        values = [value_of(n) for n in bars if value_of(n) is not None]
        if len(values) != 1:
            self.problem(f"no one progress bar with a value: {[describe(n) for n in bars]}")
        elif not (values[0][1] <= values[0][0] <= values[0][2] and values[0][1] < values[0][2]):
            self.problem(f"the progress bar's value {values[0]} is outside its range")

    def check_encryption_and_job(self):
        self.check_encryption()
        if not self.problems:
            self.check_busy_bar()

    def check_settings_keyboard(self):
        """The on-screen keyboard: switched on here, opened from the encryption screen's
        password field, every key named by its character."""
        nodes = self.tree()
        switch = toggles(nodes, self.t("on_screen_keyboard"))
        if len(switch) != 1:
            self.problem(f"no switch {self.t('on_screen_keyboard')!r}")
            return
        press(switch[0])
        if not wait_for(lambda: has(switch[0], pyatspi.STATE_CHECKED), 30):
            self.problem("the keyboard switch is not checked after a press")
            return
        press(named(nodes, pyatspi.ROLE_PUSH_BUTTON, self.t("standard_mode"))[0])
        field = wait_for(lambda: [n for _, _, n in self.tree()
                                  if n.getRole() == pyatspi.ROLE_PASSWORD_TEXT], 60)
        if not field:
            self.problem("no password field on the encryption screen")
            return
        if not has(field[0], pyatspi.STATE_READ_ONLY) and has(field[0], pyatspi.STATE_EDITABLE):
            self.problem("the password field takes typing while the keyboard is on")
        group = field[0].parent
        if group.name != self.t("password") or group.description != self.t("keyboard_opener"):
            self.problem(f"the password field's group, {group.name!r}, says {group.description!r},"
                         f" not how the keyboard opens")
        field[0].queryComponent().grabFocus()
        if not wait_for(lambda: has(field[0], pyatspi.STATE_FOCUSED), 30):
            self.problem("the password field does not take the focus")
            return
        pyatspi.Registry.generateKeyboardEvent(0, " ", pyatspi.KEY_STRING)

        def keys():
            nodes = self.tree()
            found = [n.name for _, _, n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                     and n.name in KEYBOARD_KEYS]
            return nodes if sorted(found) == sorted(KEYBOARD_KEYS) else None
        nodes = wait_for(keys, 60)
        if not nodes:
            self.problem("the keyboard's keys are not all named by their characters")
            return
        for key in ("close", "backspace"):
            if not named(nodes, pyatspi.ROLE_PUSH_BUTTON, self.t(key)):
                self.problem(f"no keyboard button {self.t(key)!r}")
        self.keyboard_nodes = nodes

    def alerts(self):
        return [n for _, _, n in self.tree() if n.getRole() in (pyatspi.ROLE_ALERT,
                                                                 pyatspi.ROLE_NOTIFICATION)
                and showing(n) and n.name.strip()]

    def check_generator(self):
        """A press on Generate shows the new password as an alert a reader speaks (the generator
        shows its password on the screen by design); a press on Copy tells in a transient
        message, an alert as well, that it is copied."""
        generate = named(self.tree(), pyatspi.ROLE_PUSH_BUTTON,
                         self.t("password_generator_button"))
        if len(generate) != 1:
            self.problem(f"no one button {self.t('password_generator_button')!r}")
            return
        self.shown.clear()
        press(generate[0])
        # Twelve characters by default, and the same text inside the alert as on it.
        alert = wait_for(lambda: [a for a in self.alerts() if len(a.name) == 12
                                  and any(c.name == a.name for _, _, c in walk(a))], 60)
        if not alert:
            self.problem(f"no alert with the generated password: {[describe(a) for a in self.alerts()]}")
            return
        if not wait_for(lambda: any(role in (pyatspi.ROLE_ALERT, pyatspi.ROLE_NOTIFICATION)
                                    and name == alert[0].name for role, name in self.shown), 30):
            self.problem("the generated password's alert did not announce itself as showing")
        copy = named(self.tree(), pyatspi.ROLE_PUSH_BUTTON, self.t("copy"))
        if len(copy) != 1:
            self.problem(f"no one button {self.t('copy')!r}")
            return
        press(copy[0])
        copied = self.t("password_generator_copied")
        if not wait_for(lambda: any(a.name == copied for a in self.alerts()), 60):
            self.problem(f"no transient message {copied!r} after Copy: "
                         f"{[describe(a) for a in self.alerts()]}")

    def run(self, show, save, reference):
        self.app = find_application("ZELK Suite", 90)
        if self.app is None:
            self.problem("no application 'ZELK Suite' with a window on the bus")
            return self.problems
        # The screen is built once the window shows: wait until its controls are there.
        wait_for(lambda: sum(1 for _, _, n in self.tree() if n.getRole() in INTERACTIVE) >= 3
                 and any(n.getRole() == pyatspi.ROLE_HEADING for _, _, n in self.tree()), 60)
        self.check_focus()
        nodes = self.tree()
        frames = [n for _, _, n in nodes if n.getRole() == pyatspi.ROLE_FRAME]
        if not frames or frames[0].name != "ZELK Suite":
            self.problem("no frame named 'ZELK Suite'")
        self.check_controls(nodes)
        radios = [n for _, _, n in nodes if n.getRole() == pyatspi.ROLE_RADIO_BUTTON and showing(n)]
        if radios and sum(1 for n in radios if has(n, pyatspi.STATE_CHECKED)) != 1:
            self.problem(f"not exactly one of the radio buttons {[n.name for n in radios]} checked")
        self.check_heading(nodes)
        self.check_menu(nodes)
        if reference is not None:
            self.check_language(nodes, reference)
        if save:
            with open(save, "w", encoding="utf-8") as out:
                json.dump({json.dumps(p): (n.getRoleName(), n.name) for _, p, n in nodes}, out)
        if show or self.problems:
            print_tree(nodes)
        self.check_keyboard_between_menu_and_screen()
        actions = {"encryption": self.check_encryption_and_job,
                   "settings": self.check_settings_keyboard,
                   "passwordGenerator": self.check_generator}
        if self.section in actions:
            actions[self.section]()
            after = self.tree()
            self.check_controls(after)
            # The generator's screen shows the password it made: it stays out of the log.
            if (show or self.problems) and self.section != "passwordGenerator":
                print(f"-- after the {self.section} screen was used:")
                print_tree(after)
        return self.problems


def main():
    section, language = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    show = "--print" in options
    save = options[options.index("--save") + 1] if "--save" in options else None
    reference = None
    if "--reference" in options:
        with open(options[options.index("--reference") + 1], encoding="utf-8") as source:
            reference = json.load(source)
    problems = Reader(section, language).run(show, save, reference)
    for problem in problems:
        print(f"{section}/{language}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
