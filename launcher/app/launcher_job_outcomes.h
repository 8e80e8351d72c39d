// The setup job's poll once per frame: progress shown, and a finished job's outcome applied to the model.
#pragma once

struct LauncherModel;

void launcher_model_poll_prepare_disc(LauncherModel* m);
