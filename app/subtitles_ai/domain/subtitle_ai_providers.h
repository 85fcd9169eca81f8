#pragma once

#include "app/core/container/providers.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"
#include "app/subtitles_ai/domain/background_work_notice.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"
#include "app/subtitles_ai/domain/subtitle_charge_api.h"

#include <memory>

namespace ovra {

struct FeatureHooks;
class ServiceContainer;

// The AI subtitle services of the container, each built at first use and kept as long as it.
extern const ValueProvider<std::shared_ptr<SubtitleChargeApi>> subtitleChargeApiProvider;
extern const ValueProvider<std::shared_ptr<SubtitleTranslator>> subtitleTranslatorProvider;
extern const ValueProvider<std::shared_ptr<SubtitleAsrEngine>> subtitleAsrEngineProvider;
extern const ValueProvider<std::shared_ptr<SubtitleAsrRepository>> subtitleAsrRepositoryProvider;
extern const ValueProvider<std::shared_ptr<BackgroundWorkNotice>> backgroundWorkNoticeProvider;

// What the translation controller's provider hands it: translator, charge API, notice, export folder.
SubtitleMtController::Services subtitleMtServices(ProviderRef &ref);
// What the generation controller's provider hands it.
SubtitleAsrController::Services subtitleAsrServices(ProviderRef &ref);

class SessionStore;

// Replays both controllers' refund markers for the signed-in user (translation first); never fails.
// The start-up sequence and the login page start it through the refund-replay hook without waiting.
QCoro::Task<> resumePendingSubtitleRefunds(std::shared_ptr<SessionStore> session,
                                           std::shared_ptr<SubtitleMtController> mt,
                                           std::shared_ptr<SubtitleAsrController> asr);

}  // namespace ovra
