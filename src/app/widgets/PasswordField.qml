// A password field of the encryption and decryption screens. Typing mode: an ordinary field.
// Keyboard mode (the on-screen keyboard is switched on): read-only, with a keyboard icon, and a
// tap anywhere on it opens the keyboard on its text; "Done" replaces the text. The eye flips the
// screen's visibility flag (where `revealable`); Enter reports `accepted`.
import QtQuick
import QtQuick.Controls
import ZelkSuite

ShadowedTextField {
    id: passwordField
    property bool hidden: true
    // Whether the eye is offered (a field that only asks, never shows, has none).
    property bool revealable: true
    // Whether the on-screen keyboard setting applies: it serves the passwords of the files, while a
    // field that only asks (the breach checker's) stays an ordinary typing field, lower case and all.
    property bool keyboardAllowed: true
    readonly property bool keyboardMode: keyboardAllowed && AppSettings.useOnScreenKeyboard
    signal edited(string text)
    signal toggleHidden()
    signal accepted()

    iconRowWidth: icons.width
    // A password text never carries its own name to a screen reader, so the field sits in a group
    // that does: the reader says what the field is for before it enters it.
    Accessible.role: Accessible.Grouping
    Accessible.name: hint
    // In keyboard mode the field takes no typing; the group says how its keyboard opens.
    Accessible.description: keyboardMode ? Localizations.current.translate("keyboard_opener") : ""
    field.echoMode: hidden ? TextInput.Password : TextInput.Normal
    field.passwordCharacter: "\u2022"
    field.readOnly: keyboardMode
    field.onTextEdited: passwordField.edited(field.text)
    field.onAccepted: passwordField.accepted()
    field.Keys.onSpacePressed: (event) => {
        if (passwordField.keyboardMode)
            passwordField.openKeyboard()
        else
            event.accepted = false
    }

    function openKeyboard() {
        keyboard.openWith(passwordField.text)
    }

    // In keyboard mode the whole field, its icons included, is one tap target.
    MouseArea {
        objectName: "keyboardTapArea"
        parent: passwordField.field
        anchors.fill: parent
        enabled: passwordField.keyboardMode
        visible: enabled
        z: 2
        onClicked: passwordField.openKeyboard()
    }
    Row {
        id: icons
        parent: passwordField.field
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingTiny
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            objectName: "keyboardIcon"
            visible: passwordField.keyboardMode
            name: "keyboard"
            opacity: Theme.textOpacity
            anchors.verticalCenter: parent.verticalCenter
        }
        ToolButton {
            objectName: "visibilityButton"
            FocusRing {}
            visible: passwordField.revealable
            icon.source: passwordField.hidden ? "qrc:/ZelkSuite/assets/icons/eye.svg"
                                              : "qrc:/ZelkSuite/assets/icons/eye_off.svg"
            icon.color: Theme.text
            focusPolicy: Qt.StrongFocus
            // A toggle named by what a press does, checked while the password shows. The screen's
            // flag decides: a press, a key or a reader's toggle action that changes the check asks
            // for the change, and the check follows the flag again.
            checkable: true
            checked: !passwordField.hidden
            Accessible.name: Localizations.current.translate(passwordField.hidden ? "show_password"
                                                                                  : "hide_password")
            onCheckedChanged: {
                if (checked !== !passwordField.hidden) {
                    passwordField.toggleHidden()
                    checked = Qt.binding(() => !passwordField.hidden)
                }
            }
        }
    }
    VirtualKeyboard {
        id: keyboard
        onSubmitted: (result) => passwordField.edited(result)
    }
}
