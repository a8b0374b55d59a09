// Every node of a loaded map read, written back and pushed to its limits: what a feature browser would do.
#pragma once

#include <cstdint>
#include <vector>

#include "nodemap/interfaces.h"
#include "nodemap/memory_port.h"
#include "nodemap/node.h"
#include "nodemap/node_map.h"

namespace fuzz {

/// Results are dropped: every call must return (a value or an error), never crash or hang.
inline void walkNodeMap(nodemap::NodeMap &map) {
    for (nodemap::INode *n : map.nodes()) {
        (void)n->accessMode();
        (void)n->property("pValue");
        auto text = n->toString(false, true);
        if (text) (void)n->fromString(*text);
        if (nodemap::IInteger *i = n->asInteger()) {
            if (auto lo = i->min()) (void)i->setValue(*lo);
            if (auto hi = i->max()) (void)i->setValue(*hi, false);
            (void)i->inc();
        }
        if (nodemap::IFloat *f = n->asFloat()) {
            if (auto lo = f->min()) (void)f->setValue(*lo);
            if (auto hi = f->max()) (void)f->setValue(*hi, false);
        }
        if (nodemap::IBoolean *b = n->asBoolean()) (void)b->setValue(true);
        if (nodemap::ICommand *c = n->asCommand()) {
            (void)c->execute();
            (void)c->isDone();
        }
        if (nodemap::IEnumeration *e = n->asEnumeration())
            for (nodemap::IEnumEntry *entry : e->entries()) (void)e->setIntValue(entry->value());
        if (nodemap::IRegister *r = n->asRegister()) {
            if (auto len = r->length(); len && *len > 0 && *len <= 4096) {
                std::vector<uint8_t> bytes(size_t(*len), 0x5A);
                (void)r->get(bytes);
                (void)r->set(bytes);
            }
        }
    }
    map.invalidateNodes();
    (void)map.poll(1000);
}

/// A map that loaded, over 64 KiB of device memory, walked; nothing for a file that did not load.
inline void walkLoaded(nodemap::Result<nodemap::NodeMap> map) {
    if (!map) return;
    nodemap::MemoryPort port(0x10000);
    if (!map->connect(&port)) return;
    walkNodeMap(*map);
}

}  // namespace fuzz
