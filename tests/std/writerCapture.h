// Runs code that prints through a writer and returns what it printed.
#pragma once

#include "stdWriter.h"

#include <functional>
#include <string>

std::string capturedOutput(const std::function<void(wtrWriter *)> &print);
