// What the effect's plug-ins and its Standalone create. Each plug-in target compiles one entry:
// this one, or the instrument's (InstrumentEntry.cpp).
#include "QuoramelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quoramel::QuoramelProcessor (quoramel::PluginKind::effect);
}
