#include "Audio/Terminals/CModOutput.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

void CModOutput::preparePorts() {
    if (structureChanged && env())
        env()->setLatency(inputLatency());
}

void CModOutput::processBlock() {}

CAudioProcessBase* CModOutputDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModOutput;
}

bool CModOutputDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModOutputDef>, &CObject::registerEvents);
}

} // namespace brm
