// The final products of a run, the files the user asked for (the objects of
// -c, the -o of a link, the two archives of a library and its sources in the
// current directory), as opposed to the intermediate files of the temporary
// directory. A build system takes a product that exists for an up-to-date
// one, so a failed or interrupted run must leave none that is incomplete.
//
// The graph builder names each product and its group before the run: a
// group is one product, or the products that belong together (the archives
// and sources of one library). The run marks each product's step as begun
// and finished. productsRemoveUnfinished then removes every product of a
// group that did not finish, when this run created or changed it: a product
// of a finished group stays, and so does a file the run never touched. A dry
// run records nothing.
//
// Where each product is, is found when its step begins, with what is there
// then: the handle of the directory its name is in and, for a name that is
// a symbolic link, the handle of the directory at the end of its chain of
// links (stdPlace). A removal goes through those handles alone, so that a
// link re-pointed while the tool runs leads it nowhere else, and a tool that
// fails before it writes leaves the earlier file behind a link as it was.
// It removes only regular files: no tool of the run makes a link, so a link
// at a product's name is the user's, and stays.
//
// The records belong to this module (paths are copied) until productsForget.
// productsRemoveUnfinished makes only async-signal-safe calls: a signal
// handler may call it at any time.
#pragma once

#include "qxeccSteps.h"

#include "stdTypes.h"

struct ProductGroup;

// A new, empty group.
ProductGroup *productNewGroup();
// Records path as the product of step in group.
void productAdd(const CompilationStep *step, const char *path, ProductGroup *group);

// Around the action of each step that runs; nothing for a step without a
// product, or in a dry run.
void productStepBegins(const CompilationStep *step);
void productStepEnds(const CompilationStep *step);

void productsRemoveUnfinished();

// Whether path is, as spelled, the path of a recorded product.
Bool productIsPath(const char *path);

// Drops every record; nothing is removed after this.
void productsForget();
