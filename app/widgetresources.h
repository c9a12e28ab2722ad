#pragma once

// Registers the compiled-in images of the application shell (about-box icon,
// busy animation). A static library's resources are not registered by
// themselves; every user calls this once before loading an image.
void initWidgetResources();
