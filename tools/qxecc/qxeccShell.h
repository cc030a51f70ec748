// Writing file names into shell command lines. Every command of the driver
// runs through the system shell, so a name holding blanks or shell
// metacharacters (from the user, or from an archive's member list) must reach
// the tool as one word, never as shell syntax. A name made only of safe
// characters (letters, digits and "%+,-./:=@_") is written unchanged, so
// ordinary command lines stay byte for byte what they were; any other name is
// written in single quotes, each quote inside it as '\''.
//
// A path is also kept from being read as an option: a relative path that
// starts with "-" is written with "./" in front.
#pragma once

#include "stdList.h"
#include "stdStringBuffer.h"

// Appends word to buffer as exactly one shell word.
void shellAppendWord(stdStringBuffer *buffer, const char *word);

// The word as one shell word: a new string of the current memory space.
char *shellQuote(const char *word);

// The path as commands name it: "./" in front of a relative path that starts
// with "-", else a copy. A new string.
char *shellPathText(const char *path);

// Appends the path (as shellPathText names it) as one shell word; with an
// option, the option and the path together as one word ("-I" and a
// directory).
void shellAppendPath(stdStringBuffer *buffer, const char *path);
void shellAppendOptionPath(stdStringBuffer *buffer, const char *option, const char *path);

// Splits a value that the user gives as several words (the host compiler and
// its wrapper's words) as the shell splits the words of a command, without
// expanding anything: blanks, tabs and line feeds separate words; single
// quotes keep everything up to the next single quote; double quotes keep
// everything up to the next double quote, and in them a backslash keeps a
// following "$", "`", "\"" or "\\" and drops a following line feed;
// elsewhere a backslash keeps the next character and drops a line feed.
// "$", "`", globs, "~" and every other character stand for themselves.
// Returns Nil and sets *words to the words in order (new strings in a new
// list: listDeleteWithItems with Nil frees both), or returns what is wrong
// ("an unmatched single quote", "an unmatched double quote", "a backslash at
// its end") and sets *words to Nil.
const char *shellSplitWords(const char *text, stdList *words);
