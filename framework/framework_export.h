// What the framework library offers the programs. It is built with everything hidden, so that
// only what carries this mark is part of its interface: neither its insides nor the code it
// instantiates from Qt or the standard library leak out of it.
#pragma once

#define VXF_API __attribute__((visibility("default")))
