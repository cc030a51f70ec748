#include "qxeccProducts.h"

#include "qxeccConfig.h"

#include "stdHash.h"
#include "stdMap.h"
#include "stdMemSpace.h"
#include "stdPlace.h"
#include "stdText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

struct ProductGroup {
    ProductGroup *next;
    uint32_t members;
    volatile sig_atomic_t finished;   // members whose step ended
};

namespace {

// Where a product is, found when its step begins, and what was there then:
// the removal after a failure goes through the handle of that directory
// alone, and takes only a file that the run made or changed there.
struct Place {
    volatile int dir;   // -1: none (not found, or released)
    char *name;
    Bool existed;
    struct stat before;
};

struct Product {
    Product *next;
    const CompilationStep *step;
    char *path;
    ProductGroup *group;
    // The product's own name, and where writing it leads when that is a
    // symbolic link: the end of its chain of links (else no place).
    Place own;
    Place end;
    volatile sig_atomic_t begun;
};

// Read by signal handlers: a record is linked in only once it is complete.
Product *volatile products = Nil;
ProductGroup *groups = Nil;
stdMap productOfStep = Nil;   // step -> Product
Product *running = Nil;

Bool unchanged(const struct stat &before, const struct stat &now) {
    return before.st_dev == now.st_dev && before.st_ino == now.st_ino && before.st_size == now.st_size &&
           before.st_mtim.tv_sec == now.st_mtim.tv_sec && before.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == now.st_ctim.tv_sec && before.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// Takes found as the place, with what is there now; a place that could not
// be reached, or another user's link in a sticky directory, is none.
void takePlace(Place *place, stdPlace found) {
    if (found.dir < 0 || found.refused) {
        placeRelease(&found);
        return;
    }
    place->name = found.name;
    place->existed = fstatat(found.dir, found.name, &place->before, AT_SYMLINK_NOFOLLOW) == 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    place->dir = found.dir;
}

void releasePlace(Place *place) {
    int dir = place->dir;
    place->dir = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (dir >= 0) close(dir);
    memspFree(place->name);
    place->name = Nil;
}

// Removes what is at place, which fstatat found as now, when the step made
// or changed it. Only a regular file: a special file, such as a device, was
// written in place, not made, and no tool of the run makes a link.
void removeIfWritten(const Place &place, const struct stat &now) {
    if (!S_ISREG(now.st_mode)) return;
    if (place.existed && unchanged(place.before, now)) return;
    unlinkat(place.dir, place.name, 0);
}

Bool lookAt(const Place &place, struct stat *now) {
    return place.dir >= 0 && fstatat(place.dir, place.name, now, AT_SYMLINK_NOFOLLOW) == 0;
}

void releaseGroup(const ProductGroup *group) {
    for (Product *product = products; product; product = product->next) {
        if (product->group != group) continue;
        releasePlace(&product->own);
        releasePlace(&product->end);
    }
}

} // namespace

ProductGroup *productNewGroup() {
    ProductGroup *group = static_cast<ProductGroup *>(allocOrFail(sizeof(ProductGroup)));
    group->next = groups;
    group->members = 0;
    group->finished = 0;
    groups = group;
    return group;
}

void productAdd(const CompilationStep *step, const char *path, ProductGroup *group) {
    Product *product = static_cast<Product *>(allocOrFail(sizeof(Product)));
    product->step = step;
    product->path = stdCopyString(path);
    product->group = group;
    product->own = {-1, Nil, False, {}};
    product->end = {-1, Nil, False, {}};
    product->begun = 0;
    group->members++;
    if (!productOfStep) productOfStep = mapCreate(stdPointerHash, stdPointerEqual, 16);
    mapDefine(productOfStep, const_cast<CompilationStep *>(step), product);
    product->next = products;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    products = product;
}

void productStepBegins(const CompilationStep *step) {
    if (dryRun || !productOfStep) return;
    Product *product = static_cast<Product *>(mapLookup(productOfStep, const_cast<CompilationStep *>(step)));
    if (!product) return;
    takePlace(&product->own, placeFind(product->path, False));
    if (product->own.existed && S_ISLNK(product->own.before.st_mode)) {
        takePlace(&product->end, placeFindAt(product->own.dir, product->own.name, True));
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    product->begun = 1;
    running = product;
}

void productStepEnds(const CompilationStep *step) {
    if (!running || running->step != step) return;
    ProductGroup *group = running->group;
    running = Nil;
    group->finished++;
    // A finished group is never removed: its places are of no more use.
    if (group->finished == static_cast<sig_atomic_t>(group->members)) releaseGroup(group);
}

void productsRemoveUnfinished() {
    for (Product *product = products; product; product = product->next) {
        if (!product->begun || product->group->finished == static_cast<sig_atomic_t>(product->group->members)) continue;
        struct stat now;
        if (lookAt(product->own, &now) && !S_ISLNK(now.st_mode)) {
            removeIfWritten(product->own, now);
        } else if (lookAt(product->end, &now)) {
            // The tool wrote through the user's links, as they were when
            // the step began: the file they led to goes, and the links stay,
            // re-pointed meanwhile or not, so that no name of the product
            // leads to what is left of it.
            removeIfWritten(product->end, now);
        }
    }
}

Bool productIsPath(const char *path) {
    for (Product *product = products; product; product = product->next) {
        if (strcmp(product->path, path) == 0) return True;
    }
    return False;
}

void productsForget() {
    Product *list = products;
    products = Nil;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    while (list) {
        Product *next = list->next;
        memspFree(list->path);
        releasePlace(&list->own);
        releasePlace(&list->end);
        memspFree(list);
        list = next;
    }
    while (groups) {
        ProductGroup *next = groups->next;
        memspFree(groups);
        groups = next;
    }
    if (productOfStep) mapDelete(productOfStep);
    productOfStep = Nil;
    running = Nil;
}
