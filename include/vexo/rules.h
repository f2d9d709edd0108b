// Every public header of the rules layer:
// the Go board, its groups and the rules engine of one game.
#pragma once

#include "vexo/rules/chess_qi.h"
#include "vexo/rules/dragon.h"
#include "vexo/rules/logic_go.h"
#include "vexo/rules/qizi.h"
#include "vexo/rules/side.h"
#include "vexo/rules/weiqi_model.h"
