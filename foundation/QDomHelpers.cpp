/*
 * Reads and writes typed XML attributes on DOM elements, turning each attribute's text into a
 * value with Qt's conversions and reporting failure through a bool or by falling back to a
 * default. Each *Default getter wraps its plain getter, and the list, bool and date forms read the
 * same text layouts that their setters write. ParseWellFormed first runs a strict stream pass over
 * the bytes and only then builds the DOM.
 */
#include "QDomHelpers.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace Utils {
namespace QDomHelpers {

namespace {
// One shared format, so GetDate reads back exactly what SetDate wrote.
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Null out-pointers are skipped; the reader's qint64 positions are narrowed to int.
void SetWhere(int* out, qint64 value)
{
    if (out)
        *out = int(value);
}
} // namespace

bool ParseWellFormed(const QByteArray& content, QDomDocument& doc, QString* error, int* line, int* column)
{
    // The stream reader stops at the first error, so draining it to the end is enough to tell
    // whether the content is well-formed.
    QXmlStreamReader reader(content);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        if (error)
            *error = reader.errorString();
        SetWhere(line, reader.lineNumber());
        SetWhere(column, reader.columnNumber());
        return false;
    }
    // Reached only after the strict pass succeeded; setContent can still fail and then fills the
    // same outputs.
    return doc.setContent(content, false, error, line, column);
}

bool IsXmlText(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // Only a complete high-then-low pair passes here; a lone low surrogate falls in the
        // excluded range D800 to DFFF below and is rejected there.
        if (ch.isHighSurrogate()) {
            // A pair stands for a character beyond U+FFFF, all of which XML allows.
            if (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
            continue;
        }
        const ushort c = ch.unicode();
        // Control characters other than tab, newline and carriage return fail, for example 0x1
        // fails and 0x9 passes, and so do FFFE and FFFF.
        const bool allowed =
            c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
        if (!allowed)
            return false;
    }
    return true;
}

bool GetUInt(const QDomElement& element, const QString& name, unsigned& out)
{
    bool ok = false;
    // out is overwritten even on failure; a missing attribute reads as empty text, which fails to
    // convert.
    out = element.attribute(name).toUInt(&ok, 10);
    return ok;
}

unsigned GetUIntDefault(const QDomElement& element, const QString& name, unsigned def)
{
    unsigned value = 0;
    return GetUInt(element, name, value) ? value : def;
}

void SetUInt(QDomElement& element, const QString& name, unsigned value)
{
    element.setAttribute(name, value);
}

bool GetInt(const QDomElement& element, const QString& name, int& out)
{
    bool ok = false;
    out = element.attribute(name).toInt(&ok, 10);
    return ok;
}

int GetIntDefault(const QDomElement& element, const QString& name, int def)
{
    int value = 0;
    return GetInt(element, name, value) ? value : def;
}

void SetInt(QDomElement& element, const QString& name, int value)
{
    element.setAttribute(name, value);
}

bool GetDouble(const QDomElement& element, const QString& name, double& out)
{
    bool ok = false;
    out = element.attribute(name).toDouble(&ok);
    return ok;
}

double GetDoubleDefault(const QDomElement& element, const QString& name, double def)
{
    double value = 0.0;
    return GetDouble(element, name, value) ? value : def;
}

void SetDouble(QDomElement& element, const QString& name, double value)
{
    element.setAttribute(name, value);
}

bool GetIntList(const QDomElement& element, const QString& name, QList<int>& out)
{
    out.clear();
    const QString text = element.attribute(name);
    if (text.isEmpty())
        return true;
    // Empty parts are kept so that a doubled blank fails: "3 -4 5" gives 3, -4, 5, while "3  5"
    // returns false with an empty list.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    out.reserve(parts.size());
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        // Cleared so that callers never see a partial list.
        if (!ok) {
            out.clear();
            return false;
        }
        out.append(value);
    }
    return true;
}

void SetIntList(QDomElement& element, const QString& name, const QList<int>& values)
{
    // An attribute that is already present is left as it was.
    if (values.isEmpty())
        return;
    QStringList parts;
    parts.reserve(values.size());
    for (int value : values)
        parts.append(QString::number(value));
    element.setAttribute(name, parts.join(QLatin1Char(' ')));
}

bool GetBool(const QDomElement& element, const QString& name, bool def)
{
    const QString text = element.attribute(name);
    // Only the exact texts count, so "true" or " 1" gives def.
    if (text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("0"))
        return false;
    return def;
}

void SetBool(QDomElement& element, const QString& name, bool value)
{
    element.setAttribute(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SetBoolIfTrue(QDomElement& element, const QString& name, bool value)
{
    // false writes nothing, so on reading the default passed to GetBool decides, and an existing
    // attribute keeps its value.
    if (value)
        element.setAttribute(name, QStringLiteral("1"));
}

bool GetDate(const QDomElement& element, const QString& name, QDate& out)
{
    // A missing or malformed date gives an invalid QDate, so the result is false and out is
    // invalid.
    out = QDate::fromString(element.attribute(name), kDateFormat);
    return out.isValid();
}

void SetDate(QDomElement& element, const QString& name, const QDate& value)
{
    element.setAttribute(name, value.toString(kDateFormat));
}

} // namespace QDomHelpers
} // namespace Utils
