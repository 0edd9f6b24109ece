// What the instrument's plug-in wrappers create ("Quoramel Keys").
#include "QuoramelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quoramel::QuoramelProcessor (quoramel::PluginKind::instrument);
}
