/*
 * Implements the shared table store behind Enumer: building a table's entries, refreshing their
 * captions, and keeping a global, mutex-guarded list of live tables. Each table registers its node
 * after its first fill. InvalidateTranslations zeroes every node's count. The next main-thread
 * lookup then replays the filler, whose appends swap fresh captions into the existing entries in
 * order.
 */
#include "Enumer.h"

#include <mutex>

namespace {
// Constant-initialised, so tables destroyed at exit can still unregister.
std::mutex g_tablesMutex;
EnumerMetadataStorageHelperBase::NodeInfo* g_root = nullptr;
} // namespace

void EnumerMetadataStorageHelperBase::DataBase::appendInternal(int value, Info&& info)
{
    // Reserves once, on the first append of a fill.
    if (entries.capacity() == 0)
        entries.reserve(64);
    // Once the table is complete, no entry is added or moved; an append instead refreshes the
    // entry at translatedCount. In a four-entry table after invalidation, the replayed appends
    // refresh entries 0 to 3 and raise the count to 4. Any further append is ignored.
    if (isComplete) {
        const size_t n = node.translatedCount.load(std::memory_order_relaxed);
        if (n < entries.size()) {
            entries[n].second.translation.swap(info.translation);
            node.translatedCount.store(n + 1, std::memory_order_release);
        }
        return;
    }
    entries.emplace_back(value, std::move(info));
}

void EnumerMetadataStorageHelperBase::DataBase::setDefault(uint32_t value)
{
    if (isComplete)
        return;
    defaultValue = value;
    hasDefault = true;
}

const EnumerMetadataStorageHelperBase::Entry* EnumerMetadataStorageHelperBase::DataBase::findInternal(int value) const
{
    for (const Entry& entry : entries) {
        if (entry.first == value)
            return &entry;
    }
    return nullptr;
}

bool EnumerMetadataStorageHelperBase::DataBase::findTranslation(QString& out, int value) const
{
    const Entry* entry = findInternal(value);
    if (!entry)
        return false;
    out = entry->second.translation;
    return true;
}

void EnumerMetadataStorageHelperBase::DataBase::fillTranslations(QStringList& out) const
{
    out.clear();
    out.reserve(static_cast<int>(entries.size()));
    for (const Entry& entry : entries)
        out.append(entry.second.translation);
}

// Setting the count to the size marks every caption as current, so GetTranslatedData does not
// refill the table until an invalidation.
void EnumerMetadataStorageHelperBase::DataBase::complete()
{
    entries.shrink_to_fit();
    isComplete = true;
    node.translatedCount.store(entries.size(), std::memory_order_release);
}

void EnumerMetadataStorageHelperBase::DataBase::clearInfos()
{
    // Swapping with an empty vector releases the storage, which clear alone would keep.
    std::vector<Entry>().swap(entries);
}

void EnumerMetadataStorageHelperBase::Register(NodeInfo* node)
{
    std::lock_guard<std::mutex> lock(g_tablesMutex);
    node->next = g_root;
    g_root = node;
}

void EnumerMetadataStorageHelperBase::Unregister(NodeInfo* node)
{
    std::lock_guard<std::mutex> lock(g_tablesMutex);
    // Walks the link fields themselves, so the head node is removed the same way as any other; a
    // node not in the list leaves the list unchanged.
    for (NodeInfo** link = &g_root; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return;
        }
    }
}

EnumerMetadataStorageHelperBase::NodeInfo* EnumerMetadataStorageHelperBase::Root()
{
    std::lock_guard<std::mutex> lock(g_tablesMutex);
    return g_root;
}

void EnumerMetadataStorageHelperBase::InvalidateTranslations()
{
    std::lock_guard<std::mutex> lock(g_tablesMutex);
    for (NodeInfo* node = g_root; node; node = node->next)
        node->translatedCount.store(0, std::memory_order_release);
}

void EnumerInvalidateTranslations()
{
    EnumerMetadataStorageHelperBase::InvalidateTranslations();
}
