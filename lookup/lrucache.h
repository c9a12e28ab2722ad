// A resolver cache: answers by address, at most a fixed number of them; the
// least recently used answer makes room for a new one.
#pragma once

#include <QHash>
#include <QString>

#include <list>

// Item is a record with a QString `ip`. Not locked: the resolver holds the
// cache's mutex around every call.
template <typename Item> class LruCache
{
public:
    explicit LruCache(int limit) : maxItems(limit > 0 ? limit : 1) {}

    // The answer for `ip`, now the most recently used; null when there is none.
    const Item *find(const QString &ip)
    {
        const auto hit = index.constFind(ip);
        if (hit == index.constEnd())
            return nullptr;
        items.splice(items.begin(), items, *hit);
        return &*items.begin();
    }

    bool contains(const QString &ip) const { return index.contains(ip); }

    // Stores the answer unless the cache holds one for its address already
    // (the first answer stays); true when stored.
    bool insertFirst(const Item &item)
    {
        if (index.contains(item.ip))
            return false;
        items.push_front(item);
        index.insert(item.ip, items.begin());
        if (int(index.size()) > maxItems) {
            index.remove(items.back().ip);
            items.pop_back();
        }
        return true;
    }

    void clear()
    {
        index.clear();
        items.clear();
    }

    int size() const { return int(index.size()); }
    int limit() const { return maxItems; }

private:
    int maxItems;
    std::list<Item> items; // most recently used first
    QHash<QString, typename std::list<Item>::iterator> index;
};
