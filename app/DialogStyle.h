#pragma once
// Helpers shared by the client's dialogs: the look of their OK and Cancel
// buttons, resource paths made absolute, and translated texts.

#include <QString>

class QWidget;

// The style sheet of the dialogs' tool buttons (normal, hover, pressed and
// focused pictures of "Resources/buttons"), its "../Resources" made absolute.
QString DialogButtonStyle();

// Replaces every "../Resources" of a style text (case-sensitive) with the
// absolute path of the resources folder beside the program, or with an empty
// text when that folder does not exist.
QString ResolveResourcesPath(const QString& styleText);

// The resources folder beside the program, absolute and without a trailing
// "/"; empty when it does not exist.
QString ResourcesFolderPath();

// A form's content widget whose children are placed by position has no size
// of its own, so the dialog base's top-aligned layout would give it no height
// and the dialog would show its title bar only: this keeps room for the
// children, with `bottomMargin` pixels below the lowest one.
void KeepPositionedContent(QWidget* content, int bottomMargin);

// The program folder the dialogs resolve "../User" and "../Resources" from:
// the data store's program folder (the application's folder by default).
QString DialogProgramFolder();

// Whether a typed password is one the user store can hold (its UTF-8 form
// within the longest stored password); a longer one is refused as a wrong
// password. The fields themselves are limited by widgets/FieldLimit.h.
bool PasswordFits(const QString& password);

// Whether a settings file may be read and rewritten: true when it is missing
// or reads whole as settings text; false for a file that cannot be read,
// is not text or is not valid settings (it is then left as it is).
bool SettingsFileUsable(const QString& path);
