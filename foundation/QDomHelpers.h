#pragma once

#include "Enumer.h"
#include "Utils.h"

#include <QByteArray>
#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

// Typed access to XML element attributes; a missing attribute reads as the
// empty text.
namespace Utils {
namespace QDomHelpers {

// Parses `content` into `doc` (without namespace processing) only when a
// strict reader finds it well-formed: QDomDocument alone takes an attribute
// named twice, keeping the last value, and characters that XML forbids.
// On failure `error`, `line` and `column` (each when given) say where.
bool ParseWellFormed(const QByteArray& content, QDomDocument& doc, QString* error = nullptr, int* line = nullptr,
                     int* column = nullptr);

// True when every character of `text` may stand in an XML document, so that
// it reads back as written.
bool IsXmlText(const QString& text);

bool GetUInt(const QDomElement& element, const QString& name, unsigned& out);
unsigned GetUIntDefault(const QDomElement& element, const QString& name, unsigned def);
void SetUInt(QDomElement& element, const QString& name, unsigned value);

bool GetInt(const QDomElement& element, const QString& name, int& out);
int GetIntDefault(const QDomElement& element, const QString& name, int def);
void SetInt(QDomElement& element, const QString& name, int value);

bool GetDouble(const QDomElement& element, const QString& name, double& out);
double GetDoubleDefault(const QDomElement& element, const QString& name, double def);
void SetDouble(QDomElement& element, const QString& name, double value);

// Numbers separated by single blanks; an empty attribute is an empty list.
bool GetIntList(const QDomElement& element, const QString& name, QList<int>& out);
// An empty list writes nothing.
void SetIntList(QDomElement& element, const QString& name, const QList<int>& values);

// "1" and "0"; anything else gives def.
bool GetBool(const QDomElement& element, const QString& name, bool def);
void SetBool(QDomElement& element, const QString& name, bool value);
void SetBoolIfTrue(QDomElement& element, const QString& name, bool value);

// Dates as "dd.MM.yyyy".
bool GetDate(const QDomElement& element, const QString& name, QDate& out);
void SetDate(QDomElement& element, const QString& name, const QDate& value);

// Enum values as their table keys; a value outside the table writes an empty
// text. Reading matches the key exactly, case included, and leaves value
// untouched when nothing matches.
template <typename T>
void SetEnum(QDomElement& element, const QString& name, T value)
{
    element.setAttribute(name, Enumer<T>::NameOrDefault(value, GetDummyQString()));
}

template <typename T>
bool GetEnum(const QDomElement& element, const QString& name, T& value)
{
    return Enumer<T>::Value(value, element.attribute(name));
}

} // namespace QDomHelpers
} // namespace Utils
