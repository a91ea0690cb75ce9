// What the framework library may offer the programs. It is built with everything hidden, so
// that only what carries this mark can leave it; of that, the shared library exports just what
// the programs, their views and the file-manager module use (exports.map). Neither its insides
// nor the code it instantiates from Qt or the standard library leak out of it.
#pragma once

#define VXF_API __attribute__((visibility("default")))
