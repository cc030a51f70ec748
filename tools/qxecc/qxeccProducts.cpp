#include "qxeccProducts.h"

#include "qxeccConfig.h"

#include "stdHash.h"
#include "stdMap.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdText.h"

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

struct Product {
    Product *next;
    const CompilationStep *step;
    char *path;
    ProductGroup *group;
    // What the path named when the step began, to tell a file that the step
    // created or changed from one it never touched.
    Bool existed;
    struct stat before;
    // The same of the file that writing the path reaches when it is a
    // symbolic link, the end of its chain of links; Nil when it is none.
    char *target;
    Bool targetExisted;
    struct stat targetBefore;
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

// Removes path, which lstat found as now, when the step made or changed it.
// A special file, such as a device, was written in place, not made.
void removeIfWritten(const char *path, const struct stat &now, Bool existed, const struct stat &before) {
    if (!(S_ISREG(now.st_mode) || S_ISLNK(now.st_mode))) return;
    if (existed && unchanged(before, now)) return;
    unlink(path);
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
    product->existed = False;
    product->target = Nil;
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
    product->existed = lstat(product->path, &product->before) == 0;
    if (product->existed && S_ISLNK(product->before.st_mode)) {
        product->target = pathLinkChainEnd(product->path);
        product->targetExisted = lstat(product->target, &product->targetBefore) == 0;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    product->begun = 1;
    running = product;
}

void productStepEnds(const CompilationStep *step) {
    if (!running || running->step != step) return;
    running->group->finished++;
    running = Nil;
}

void productsRemoveUnfinished() {
    for (Product *product = products; product; product = product->next) {
        if (!product->begun || product->group->finished == static_cast<sig_atomic_t>(product->group->members)) continue;
        struct stat now;
        if (lstat(product->path, &now) != 0) continue;
        Bool sameLink = product->target && S_ISLNK(now.st_mode) && unchanged(product->before, now);
        if (!sameLink) {
            removeIfWritten(product->path, now, product->existed, product->before);
        } else if (lstat(product->target, &now) == 0) {
            // The tool wrote through the user's links: the file they lead to
            // goes, and the links stay, so that no name of the product leads
            // to what is left of it.
            removeIfWritten(product->target, now, product->targetExisted, product->targetBefore);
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
        memspFree(list->target);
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
