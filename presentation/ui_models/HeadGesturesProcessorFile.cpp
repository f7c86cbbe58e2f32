/*
 * Reads and writes the gesture profiles as an XML file in the application's local data folder.
 * saveProfiles serialises every profile, writing a binding's optional attributes only when they
 * differ from what loading assumes when they are missing. loadProfiles checks the file itself,
 * then hands the bytes to loadFrom. loadFrom parses into a fresh vector and refuses the whole file
 * at the first broken rule, logging the rule through Reject. Only a fully accepted file replaces
 * m_profiles; after a refusal, m_keepRejectedFile makes the destructor leave the file on disk
 * unless the profiles change.
 */
#include "ui_models/HeadGesturesProcessor.h"

#include "GlobalLogger.h"
#include "QDomHelpers.h"
#include "WholeFile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace UIModels {

namespace {

namespace Dom = Utils::QDomHelpers;

// Far above any real profile list; a larger file is not read at all.
constexpr qint64 kMaxFileSize = 1024 * 1024;

// Always returns false, so callers can write return Reject(...) in one step.
bool Reject(const char* rule)
{
    GlobalLogger::Instance().message(QtWarningMsg, "gestures.xml rejected: %s", rule);
    return false;
}

} // namespace

// Creates the folder as a side effect, so the first save can write even when the folder did not
// exist.
QString HeadGesturesProcessor::getFileName()
{
    QDir dir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    dir.mkpath(QStringLiteral("."));
    return dir.absoluteFilePath(QStringLiteral("gestures.xml"));
}

bool HeadGesturesProcessor::saveProfiles()
{
    QDomDocument doc(QStringLiteral("gestures_xml"));
    QDomElement root = doc.createElement(QStringLiteral("GesturesData"));
    // The enabled attribute is written only when true.
    Dom::SetUInt(root, QStringLiteral("current_profile"), unsigned(m_currentProfile));
    Dom::SetBoolIfTrue(root, QStringLiteral("enabled"), m_gesturesEnabled);
    doc.appendChild(root);

    for (const GesturesProfile& profile : m_profiles) {
        QDomElement p = doc.createElement(QStringLiteral("Profile"));
        p.setAttribute(QStringLiteral("name"), profile.name);
        for (Axis axis : Enumer<Axis>::Values()) {
            const auto flag = profile.twitchFlags.find(axis);
            if (flag == profile.twitchFlags.end() || !flag->second)
                continue;
            QDomElement t = doc.createElement(QStringLiteral("Twitch"));
            Dom::SetEnum(t, QStringLiteral("axis"), axis);
            p.appendChild(t);
        }
        for (GestureType type : Enumer<GestureType>::Values()) {
            const KeyBinding& b = profile.bindings.at(type);
            QDomElement e = doc.createElement(QStringLiteral("Binding"));
            Dom::SetEnum(e, QStringLiteral("type"), type);
            Dom::SetDouble(e, QStringLiteral("threshold"), b.threshold);
            // A disabled binding stores only its type and threshold; loading it back ignores scan
            // codes and button anyway.
            if (b.enabled) {
                Dom::SetIntList(e, QStringLiteral("scan_code"), b.scanCodes);
                e.setAttribute(QStringLiteral("button"), b.button);
                Dom::SetBoolIfTrue(e, QStringLiteral("press_and_hold"), b.pressAndHold);
            }
            Dom::SetBoolIfTrue(e, QStringLiteral("enabled"), b.enabled);
            p.appendChild(e);
        }
        root.appendChild(p);
    }

    QString error;
    // Indented by one space per level.
    if (!Utils::WriteWholeFile(getFileName(), doc.toByteArray(1), &error)) {
        GlobalLogger::Instance().message(QtWarningMsg, "gestures.xml not saved: %s", error.toUtf8().constData());
        return false;
    }
    return true;
}

// A missing file leaves the default profile and m_keepRejectedFile false, so the destructor writes
// the defaults.
bool HeadGesturesProcessor::loadProfiles()
{
    QFile file(getFileName());
    if (!file.exists())
        return false;
    // An existing file is the user's; from here on a refused one stays on
    // disk until the profiles change.
    m_keepRejectedFile = true;
    // Opening a pipe or a device would wait or read for ever.
    if (!QFileInfo(file).isFile())
        return Reject("not a regular file");
    // Each refusal below leaves m_keepRejectedFile true, so the user's file survives until the
    // profiles change.
    if (!file.open(QIODevice::ReadOnly))
        return Reject("cannot be opened");
    // Checked before reading so that an oversized file is never loaded into memory.
    if (file.size() > kMaxFileSize)
        return Reject("larger than 1 MiB");
    // The read is capped just above the limit, so a file that grew after the size check cannot be
    // read without bound.
    const QByteArray content = file.read(kMaxFileSize + 1);
    if (content.isEmpty()) {
        m_keepRejectedFile = false; // nothing there to keep
        return false;
    }

    std::vector<GesturesProfile> profiles;
    unsigned current = 0;
    // On refusal the current profiles stay as they were.
    if (!loadFrom(content, profiles, current))
        return false;

    // Keys held under the old profiles are released before those profiles are replaced.
    unpressAll();
    m_profiles = std::move(profiles);
    m_currentProfile = current;
    m_keepRejectedFile = false;
    return true;
}

// Builds into the caller's vector and index, so a refusal part way through never touches the
// processor's own state.
bool HeadGesturesProcessor::loadFrom(const QByteArray& content, std::vector<GesturesProfile>& profiles,
                                     unsigned& current) const
{
    QDomDocument doc;
    if (!Dom::ParseWellFormed(content, doc))
        return Reject("not well-formed XML");
    // Only the root element may sit at the top level.
    if (doc.childNodes().size() != 1)
        return Reject("the document must hold exactly one node");
    const QDomElement root = doc.documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("GesturesData"))
        return Reject("the root must be GesturesData");
    if (!Dom::GetUInt(root, QStringLiteral("current_profile"), current))
        return Reject("current_profile must be an unsigned number");
    // Any non-element child, or an element with another tag, refuses the file, as does a root with
    // no children.
    const QDomNodeList children = root.childNodes();
    if (children.isEmpty())
        return Reject("no profile");

    profiles.reserve(size_t(children.size()));
    for (int i = 0; i < children.size(); ++i) {
        const QDomElement pe = children.at(i).toElement();
        if (pe.isNull() || pe.tagName() != QLatin1String("Profile"))
            return Reject("every child of GesturesData must be a Profile element");
        const QString name = pe.attribute(QStringLiteral("name"));
        if (name.isEmpty())
            return Reject("a Profile needs a name");
        // Each profile starts from the constructor defaults, so a gesture with no Binding element
        // keeps its default binding, tilts included. A repeated Binding for the same type
        // overwrites the earlier one.
        profiles.emplace_back(name);
        GesturesProfile& profile = profiles.back();

        const QDomNodeList items = pe.childNodes();
        for (int j = 0; j < items.size(); ++j) {
            const QDomElement e = items.at(j).toElement();
            if (!e.isNull() && e.tagName() == QLatin1String("Twitch")) {
                Axis axis = Axis::Pitch;
                if (!Dom::GetEnum(e, QStringLiteral("axis"), axis))
                    return Reject("a Twitch axis must be pitch, yaw or roll");
                // A Twitch element only ever turns an axis on; a repeated one changes nothing.
                profile.twitchFlags[axis] = true;
                continue;
            }
            if (e.isNull() || e.tagName() != QLatin1String("Binding"))
                return Reject("every child of a Profile must be a Binding or Twitch element");

            // A binding without enabled="true" reads neither button nor scan codes, so stray
            // attributes on it are ignored.
            const bool enabled = Dom::GetBool(e, QStringLiteral("enabled"), false);
            bool pressAndHold = true;
            QString button;
            QList<int> scanCodes;
            if (enabled) {
                button = e.attribute(QStringLiteral("button"));
                if (button.isEmpty())
                    return Reject("an enabled Binding needs a button");
                // Missing means false here, which matches saveProfiles writing the attribute only
                // when it is true.
                pressAndHold = Dom::GetBool(e, QStringLiteral("press_and_hold"), false);
                if (!Dom::GetIntList(e, QStringLiteral("scan_code"), scanCodes) || scanCodes.isEmpty())
                    return Reject("an enabled Binding needs scan codes separated by single blanks");
            }
            GestureType type = GestureType::LookDown;
            if (!Dom::GetEnum(e, QStringLiteral("type"), type))
                return Reject("a Binding type must name a gesture");
            double threshold = 0;
            // NaN must be refused here: it fails the lower-bound check, and std::min(NaN, max)
            // returns NaN, so clamping would let it through. Infinities are clamped instead.
            if (!Dom::GetDouble(e, QStringLiteral("threshold"), threshold) || std::isnan(threshold))
                return Reject("a Binding threshold must be a number");

            KeyBinding& b = profile.bindings.at(type);
            // Out-of-range values are clamped rather than refused: LookDown at 40 becomes 25.
            b.threshold = fitThreshold(type, threshold);
            b.scanCodes = scanCodes;
            b.button = button;
            b.enabled = enabled;
            b.pressAndHold = pressAndHold;
        }
    }
    // Checked once all profiles are known: with two profiles, current_profile 2 is refused.
    if (current >= profiles.size())
        return Reject("current_profile must be below the number of profiles");
    return true;
}

} // namespace UIModels
