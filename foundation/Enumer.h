#pragma once

#include "Utils.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

// Table machinery shared by every enum table; nothing here depends on the enum.
class EnumerMetadataStorageHelperBase
{
public:
    struct Info
    {
        QString name;        // lower-case key used in files, feeds and folder names
        QString translation; // caption shown to the user
    };

    struct NodeInfo
    {
        // How many entries, from the first, carry a caption in the current
        // language. Atomic because an invalidation may come from any thread.
        std::atomic<size_t> translatedCount{0};
        NodeInfo* next = nullptr;
    };

    using Entry = std::pair<int, Info>;

    struct DataBase
    {
        std::vector<Entry> entries;
        uint32_t defaultValue = 0;
        bool isComplete = false;
        bool hasDefault = false;
        NodeInfo node;
        // Main thread only: counts caption refills, so that a cached caption
        // list can tell it is older than the captions.
        unsigned refills = 0;

        DataBase() = default;
        DataBase(const DataBase&) = delete;
        DataBase& operator=(const DataBase&) = delete;

        // Adds an entry; once the table is complete it refreshes the caption of
        // the next untranslated entry instead (a refill runs in the same order).
        void appendInternal(int value, Info&& info);
        // Declares the default; a refill of a complete table leaves it alone,
        // since other threads read it without a lock.
        void setDefault(uint32_t value);
        const Entry* findInternal(int value) const;
        bool findTranslation(QString& out, int value) const;
        void fillTranslations(QStringList& out) const;
        void complete();
        void clearInfos();
    };

    static void Register(NodeInfo* node);
    static void Unregister(NodeInfo* node);
    static NodeInfo* Root();
    // Marks every registered table's captions stale; the next caption lookup on
    // the main thread fills them again in the current language.
    static void InvalidateTranslations();
};

void EnumerInvalidateTranslations();

// One row of a table filler. A caption, when given, is an English source text
// translated in the context "QCoreApplication" (mark it with
// QT_TRANSLATE_NOOP("QCoreApplication", ...)); without one the caption is empty.
template <typename T>
void EnumerAppend(EnumerMetadataStorageHelperBase::DataBase& data, T value, const char* name,
                  const char* caption = nullptr)
{
    static_assert(std::is_enum<T>::value, "Enumer works on enums only");
    data.appendInternal(static_cast<int>(value),
                        EnumerMetadataStorageHelperBase::Info{
                            QString::fromUtf8(name),
                            caption ? QCoreApplication::translate("QCoreApplication", caption) : QString()});
}

template <typename T>
class EnumerMetadataStorageHelper : public EnumerMetadataStorageHelperBase
{
    static_assert(std::is_enum<T>::value, "Enumer works on enums only");

public:
    using Data = DataBase;
    using Underlying = std::make_unsigned_t<std::underlying_type_t<T>>;

    // Defined once per enum, next to the enum's own sources.
    static void FillData(Data& data);

    static const Data& GetData() { return GetMutableData(); }

    static const QVector<T>& Values()
    {
        static const QVector<T> values = [] {
            const Data& data = GetData();
            QVector<T> out;
            out.reserve(static_cast<int>(data.entries.size()));
            for (const Entry& entry : data.entries)
                out.append(static_cast<T>(entry.first));
            return out;
        }();
        return values;
    }

    static T Invalid()
    {
        static const T invalid = [] {
            const Data& data = GetData();
            // With n entries one of the first n + 1 values is free, so the
            // search ends early whatever the width.
            const Underlying max = std::numeric_limits<Underlying>::max();
            for (Underlying v = 0;; ++v) {
                if (!data.findInternal(static_cast<int>(v)))
                    return static_cast<T>(v);
                if (v == max)
                    return static_cast<T>(max); // every value taken
            }
        }();
        return invalid;
    }

    // Main thread only: captions refreshed after an invalidation.
    static const Data& GetTranslatedData()
    {
        Data& data = GetMutableData();
        if (data.node.translatedCount.load(std::memory_order_acquire) == 0) {
            FillData(data);
            ++data.refills;
        }
        return data;
    }

    // Main thread only: the captions in table order, rebuilt whenever the
    // captions were refilled since the list was made.
    static QStringList OrderedTranslations()
    {
        static QStringList list;
        static unsigned listRefills = 0;
        const Data& data = GetTranslatedData();
        if (listRefills != data.refills || (list.isEmpty() && !data.entries.empty())) {
            data.fillTranslations(list);
            listRefills = data.refills;
        }
        return list;
    }

    // A private, complete table for threads other than the main one.
    struct TemporaryData
    {
        Data data;
        TemporaryData()
        {
            FillData(data);
            data.complete();
        }
        ~TemporaryData() { data.clearInfos(); }
    };

private:
    struct Holder
    {
        Data data;
        Holder()
        {
            // A throwing filler leaves nothing registered; the next call retries.
            FillData(data);
            data.complete();
            Register(&data.node);
        }
        ~Holder()
        {
            Unregister(&data.node);
            data.clearInfos();
        }
    };

    static Data& GetMutableData()
    {
        static Holder holder;
        return holder.data;
    }
};

template <typename T>
class Enumer
{
    using Helper = EnumerMetadataStorageHelper<T>;
    using Entry = EnumerMetadataStorageHelperBase::Entry;

public:
    static bool Name(QString& out, T value)
    {
        const Entry* entry = Helper::GetData().findInternal(static_cast<int>(value));
        if (!entry)
            return false;
        out = entry->second.name;
        return true;
    }

    static bool Value(T& out, const QString& name)
    {
        for (const Entry& entry : Helper::GetData().entries) {
            if (entry.second.name == name) {
                out = static_cast<T>(entry.first);
                return true;
            }
        }
        return false;
    }

    static bool Translation(QString& out, T value)
    {
        if (Utils::IsMainThread())
            return Helper::GetTranslatedData().findTranslation(out, static_cast<int>(value));
        typename Helper::TemporaryData temporary;
        return temporary.data.findTranslation(out, static_cast<int>(value));
    }

    static QStringList Translations()
    {
        if (Utils::IsMainThread())
            return Helper::OrderedTranslations();
        typename Helper::TemporaryData temporary;
        QStringList out;
        temporary.data.fillTranslations(out);
        return out;
    }

    static const QVector<T>& Values() { return Helper::Values(); }

    static T Default()
    {
        const auto& data = Helper::GetData();
        return data.hasDefault ? static_cast<T>(data.defaultValue) : Invalid();
    }

    static bool IsValid(T value) { return Helper::GetData().findInternal(static_cast<int>(value)) != nullptr; }

    static T Invalid() { return Helper::Invalid(); }

    static QString NameOrDefault(T value, const QString& fallback)
    {
        QString out;
        return Name(out, value) ? out : fallback;
    }

    static T ValueOrDefault(const QString& name, T fallback)
    {
        T out = fallback;
        Value(out, name);
        return out;
    }

    static QString TranslationOrDefault(T value, const QString& fallback)
    {
        QString out;
        return Translation(out, value) ? out : fallback;
    }

    static bool AssignIfValid(T& target, T value)
    {
        if (!IsValid(value))
            return false;
        target = value;
        return true;
    }

    static T At(int index)
    {
        const auto& entries = Helper::GetData().entries;
        if (static_cast<uint64_t>(static_cast<int64_t>(index)) >= static_cast<uint64_t>(entries.size()))
            return Invalid();
        return static_cast<T>(entries[static_cast<size_t>(index)].first);
    }

    static T AtAssert(int index) { return At(index); }
};
