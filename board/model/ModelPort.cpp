// Building models and sharing one per port setting between the two backend slots.
#include "board/model/ModelPort.h"

#include <map>

#include "board/model/ModelCores.h"

namespace vorn {

std::shared_ptr<BoardModel> buildBoardModel(const ModelOptions& options) {
    auto model = std::make_shared<BoardModel>(options);
    installModelCores(*model, options);
    return model;
}

std::shared_ptr<BoardModel> openSharedModel(const std::string& spec, std::string& error) {
    // Held weakly: when the last backend of a link goes, the next link gets a fresh board.
    static std::map<std::string, std::weak_ptr<BoardModel>> open;
    if (auto it = open.find(spec); it != open.end()) {
        if (auto model = it->second.lock()) return model;
    }
    ModelOptions options;
    if (!parseModelSpec(spec, options, error)) return nullptr;
    auto model = buildBoardModel(options);
    open[spec] = model;
    return model;
}

}  // namespace vorn
