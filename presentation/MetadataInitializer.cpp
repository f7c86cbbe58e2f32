#include "MetadataInitializer.h"

void MetadataInitializer()
{
}
