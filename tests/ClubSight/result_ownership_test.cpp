// Ownership of the result entries, as the outside host relies on it: deleting an entry array frees every
// input copy and no annotated picture, which stays the host's to free; moves hand both over. Built with
// the address sanitizer this program also shows that a host that frees the annotated pictures leaks
// nothing and frees nothing twice.
//
// The program replaces the array allocation functions to see what is freed; the tracker's library calls
// them too, since the replacement is exported from the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <vector>

#include "clubsight/club_tracker_result.h"

namespace {

bool g_watch = false;
std::set<void *> *g_freed = nullptr;

void noteFreed(void *p) {
    if (g_watch && g_freed && p) {
        g_watch = false;  // the set allocates with scalar new, which is not watched anyway
        g_freed->insert(p);
        g_watch = true;
    }
}

/// What the array deletes inside `body` freed.
template <class Body> std::set<void *> freedBy(Body &&body) {
    std::set<void *> freed;
    g_freed = &freed;
    g_watch = true;
    body();
    g_watch = false;
    g_freed = nullptr;
    return freed;
}

}  // namespace

__attribute__((visibility("default"))) void *operator new[](std::size_t n) {
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((visibility("default"))) void operator delete[](void *p) noexcept {
    noteFreed(p);
    std::free(p);
}
__attribute__((visibility("default"))) void operator delete[](void *p, std::size_t) noexcept {
    noteFreed(p);
    std::free(p);
}

namespace {

TEST(ClubImageResult, DeletingTheArrayFreesInputCopiesNotAnnotatedPictures) {
    constexpr int kEntries = 4;
    ClubImageResult *images = new ClubImageResult[kEntries];
    std::vector<uint8_t *> copies, annotated;
    for (int i = 0; i < kEntries; ++i) {
        EXPECT_EQ(images[i].inputCopy, nullptr);
        EXPECT_EQ(images[i].annotated, nullptr);
        images[i].width = 8;
        images[i].height = 2;
        images[i].channels = 3;
        images[i].annotated = new uint8_t[8 * 2 * 3];
        annotated.push_back(images[i].annotated);
        if (i != 2) {  // one entry without a copy (the sizes differed)
            images[i].inputCopy = new uint8_t[8 * 2];
            copies.push_back(images[i].inputCopy);
        }
    }
    const std::set<void *> freed = freedBy([&] { delete[] images; });
    for (uint8_t *c : copies)
        EXPECT_TRUE(freed.count(c)) << "an input copy was not freed";
    for (uint8_t *a : annotated)
        EXPECT_FALSE(freed.count(a)) << "an annotated picture was freed";
    // The host that took the result over frees the pictures.
    for (uint8_t *a : annotated)
        delete[] a;
}

TEST(ClubImageResult, MovesHandOverBothBuffers) {
    ClubImageResult a;
    a.inputCopy = new uint8_t[4];
    a.annotated = new uint8_t[12];
    uint8_t *const copy = a.inputCopy, *const picture = a.annotated;

    ClubImageResult b(std::move(a));
    EXPECT_EQ(a.inputCopy, nullptr);
    EXPECT_EQ(a.annotated, nullptr);
    EXPECT_EQ(b.inputCopy, copy);
    EXPECT_EQ(b.annotated, picture);

    // Assigning over an entry frees its own input copy, not its picture.
    ClubImageResult c;
    c.inputCopy = new uint8_t[4];
    c.annotated = new uint8_t[12];
    uint8_t *const oldCopy = c.inputCopy, *const oldPicture = c.annotated;
    const std::set<void *> freed = freedBy([&] { c = std::move(b); });
    EXPECT_TRUE(freed.count(oldCopy));
    EXPECT_FALSE(freed.count(oldPicture));
    EXPECT_EQ(c.inputCopy, copy);
    EXPECT_EQ(c.annotated, picture);
    delete[] oldPicture;
    delete[] picture;
}

}  // namespace
