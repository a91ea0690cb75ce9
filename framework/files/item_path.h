// The absolute path of an item a person named, made by the kernel: the folder holding it is
// resolved as opening it would resolve it (links and ".." in it followed), the last component
// kept as named, so that a link named is the link itself.
#pragma once

#include "framework_export.h"

#include <QByteArray>

// path made absolute from base (the current folder when empty). A name ending in "/", ".",
// or ".." names a folder reached through it and is resolved whole. When the folder holding
// the item cannot be resolved (it does not exist), the path is only joined to base, never
// cleaned as text.
VXF_API QByteArray absoluteItemPath(const QByteArray& path, const QByteArray& base = QByteArray());

// True when a named item may never be destroyed: its last component as typed is "." or "..",
// or it is the root folder.
VXF_API bool isRefusedItemName(const QByteArray& named);
