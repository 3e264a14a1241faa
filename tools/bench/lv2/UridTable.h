#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

/** urid:map and urid:unmap over a plain table, for the small LV2 hosts of the
    benchmarks and the tests. Not thread-safe: one host thread maps. */
struct UridTable
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names { "" };

    LV2_URID map (const char* uri)
    {
        auto [it, added] = ids.emplace (uri, (LV2_URID) names.size());
        if (added)
            names.emplace_back (uri);
        return it->second;
    }

    static LV2_URID mapThunk (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*> (h)->map (uri); }
    static const char* unmapThunk (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* t = static_cast<UridTable*> (h);
        return id < t->names.size() ? t->names[id].c_str() : nullptr;
    }
};
