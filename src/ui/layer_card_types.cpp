// Layer card: the sections that depend on the layer's pattern type, and the
// blocks after them. The engines with a panel of their own draw it here.
#include "engines/code_layer.h"
#include "engines/milkdrop.h"
#include "ui/layer_card_parts.h"

void cardApplyCodeTemplate(int layer)
{
    // A layer that becomes a code layer starts from the first template.
    stApplyTemplate(layer, 0);
}

void DrawCardTypeSections(CardContext& c)
{
    switch (c.L->type) {
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: DrawCardWaveSections(c); break;
    case 0: DrawCardShapeSection(c); break;
    case 45: DrawCardVectorFieldSection(c); break;
    case 48: DrawCardStaticSection(c); break;
    case 42: DrawCardRoseSection(c); break;
    case 64: DrawCardPolarFieldSection(c); break;
    case 65: DrawCardParamFieldSection(c); break;
    case 96: DrawCardSpiroGeometrySection(c); break;
    case 60: DrawCardImplicitSection(c); break;
    case 61: DrawCardOpticsSection(c); break;
    case 62: DrawCardTonalSection(c); break;
    case 63: DrawCardDeBruijnSection(c); break;
    case 24: DrawCardDomainSection(c); break;
    case 25: DrawCardNewtonSection(c); break;
    case 28: DrawCardCymaticSection(c); break;
    case 26: DrawCardFractalLabSection(c); break;
    case 27: DrawCardIfsSection(c); break;
    case 49: DrawCardScopeSection(c); break;
    case 30: DrawCardImageSection(c); break;
    case 31: DrawCardTextSection(c); break;
    case 33: DrawCardVideoSection(c); break;
    case 50: stDrawLayerUI(c.layer); break;
    case 53: mdDrawLayerUI(c.layer); break;
    default: break;
    }
}
