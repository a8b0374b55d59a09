// KtCamera: the property list of the camera's visible features, and enumeration entries as one text.
#include <cstring>
#include <string>

#include "guard.h"
#include "kt_camera_impl.h"
#include "sdk_runtime.h"
#include "text_util.h"

namespace KTSDK {

namespace {
using nodemap::AccessMode;
// A category that names itself through its features must not recurse forever.
constexpr int kMaxDepth = 64;
}  // namespace

// Rebuilds the property list from scratch. Without a node map the list stays empty, and
// GetPropertyCount and the index form of GetPropertyInfo then report a node-access failure.
void KtCamera::LoadPropertyList() {
    Impl &c = *impl_;
    c.properties.clear();
    if (!c.nodeMap) return;
    RetrieveNode(c.nodeMap->node("Root"));
}

void KtCamera::RetrieveNode(nodemap::INode *node) {
    // Walks depth first and records each node before its children, so the list comes out in
    // pre-order. An invisible or not-implemented node is skipped along with everything under it. A
    // node whose info cannot be read is left out, but its children are still visited. A feature
    // listed under two categories is recorded twice.
    struct Walk {
        KtCamera &camera;
        void visit(nodemap::INode *n, int depth) {
            if (!n || depth > kMaxDepth) return;
            if (n->visibility() == nodemap::Visibility::Invisible) return;
            if (n->accessMode() == AccessMode::NI) return;
            _PROPERTY record;
            if (camera.GetPropertyInfo(n->name().c_str(), &record) == RESULT_SUCCESS)
                camera.impl_->properties.push_back(record);
            if (nodemap::ICategory *cat = n->asCategory())
                for (nodemap::INode *child : cat->features())
                    visit(child, depth + 1);
        }
    };
    Walk{*this}.visit(node, 0);
}

RESULT KtCamera::GetPropertyInfo(const char *name, _PROPERTY *property) {
    return detail::guardedResult("KTSDK::KtCamera::GetPropertyInfo", __LINE__, [&]() -> RESULT {
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        if (!name || !*name || !property) return RESULT_ERROR_INVALID_PARAMETER;
        nodemap::INode *n = map->node(name);
        if (!n) return RESULT_ERROR_XML_NOT_EXIST_NODE;
        property->eAccessMode = uint32_t(n->accessMode());
        property->ePropertyType = uint32_t(n->principalInterface());
        // Only integer and float nodes carry a representation; every other node gets 7.
        if (nodemap::IInteger *i = n->asInteger())
            property->eRepresentation = uint32_t(i->representation());
        else if (nodemap::IFloat *f = n->asFloat())
            property->eRepresentation = uint32_t(f->representation());
        else
            property->eRepresentation = 7;
        property->eVisibility = uint32_t(n->visibility());
        int64_t polling = 0;
        // The polling time is 0 when GetPollingTime fails for the node.
        property->nPollingTime = GetPollingTime(n, polling) == RESULT_SUCCESS ? uint32_t(polling) : 0;
        // Zeroing first leaves every byte after the copied text at zero.
        std::memset(property->szName, 0, sizeof property->szName);
        std::memset(property->szDisplayName, 0, sizeof property->szDisplayName);
        std::memset(property->szDescription, 0, sizeof property->szDescription);
        detail::copyText(property->szName, sizeof property->szName, n->name().c_str());
        detail::copyText(property->szDisplayName, sizeof property->szDisplayName, n->displayName().c_str());
        detail::copyText(property->szDescription, sizeof property->szDescription, n->description().c_str());
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GetPropertyInfo(int index, _PROPERTY *property) {
    return detail::guardedResult("KTSDK::KtCamera::GetPropertyInfo", __LINE__, [&]() -> RESULT {
        const auto &list = impl_->properties;
        if (!impl_->nodeMap || list.empty()) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        if (!property || index < 0 || size_t(index) >= list.size()) return RESULT_ERROR_INVALID_PARAMETER;
        *property = list[size_t(index)];
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GetPropertyCount(int *count) {
    return detail::guardedResult("KTSDK::KtCamera::GetPropertyCount", __LINE__, [&]() -> RESULT {
        // An empty list counts as a failure, not as a count of 0.
        if (!impl_->nodeMap || impl_->properties.empty()) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        if (!count) return RESULT_ERROR_INVALID_PARAMETER;
        *count = int(impl_->properties.size());
        return RESULT_SUCCESS;
    });
}

RESULT KtCamera::GetEnumPropertyItems(const char *name, char *text, uint64_t *size) {
    return detail::guardedResult("KTSDK::KtCamera::GetEnumPropertyItems", __LINE__, [&]() -> RESULT {
        if (!name || !text || !size || !*name) return RESULT_ERROR_INVALID_PARAMETER;
        nodemap::NodeMap *map = impl_->nodeMap.get();
        if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        // Drops cached node values first, so the access modes below are read fresh.
        map->invalidateNodes();
        nodemap::INode *n = map->node(name);
        if (!n) return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
        const AccessMode mode = n->accessMode();
        if (mode == AccessMode::NI || mode == AccessMode::NA) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        nodemap::IEnumeration *e = n->asEnumeration();
        if (!e) return RESULT_ERROR_INVALID_PARAMETER;
        std::string items;
        // Joins the available entries with commas in the form "Off(0),On(1)"; entries that are not
        // implemented or not available are left out.
        for (nodemap::IEnumEntry *entry : e->entries()) {
            const AccessMode m = entry->node().accessMode();
            if (m == AccessMode::NI || m == AccessMode::NA) continue;
            if (!items.empty()) items += ',';
            items += entry->symbolic() + "(" + std::to_string(entry->value()) + ")";
        }
        // When the buffer is too small, *size returns the length needed and nothing is copied. No
        // terminating zero is written, and the length never counts one.
        if (*size < items.size()) {
            *size = items.size();
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        std::memcpy(text, items.data(), items.size());
        *size = items.size();
        return RESULT_SUCCESS;
    });
}

}  // namespace KTSDK
